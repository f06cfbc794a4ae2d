#!/usr/bin/python3
"""Runs `usage totals` and `usage daily` over every case of codex_usage_fixtures.py and
compares the answers with the case's expected.json; checks the counter invariants of every
answer on the way.

usage_cases_check.py ENGINE CASES_ROOT SCRATCH

Prints one "ok"/"FAIL" line per check and exits 1 when any failed.
"""
import json
import os
import subprocess
import sys

ENGINE, ROOT, SCRATCH = sys.argv[1:4]
failures = 0


def check(name, ok, detail=""):
    global failures
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else "\n     " + detail))
    if not ok:
        failures += 1


def counter_maps(value):
    """Every object of the answer that holds input_tokens and output_tokens."""
    if isinstance(value, dict):
        if "input_tokens" in value and "output_tokens" in value:
            yield value
        for item in value.values():
            yield from counter_maps(item)
    elif isinstance(value, list):
        for item in value:
            yield from counter_maps(item)


def run(case, operation, spec):
    home = os.path.join(SCRATCH, case, "home")
    os.makedirs(home, exist_ok=True)
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("ORVANEL_USAGE_") and k != "ORVANEL_TEST_MODE"}
    env.update(HOME=home, ORVANEL_USAGE_CACHE=os.path.join(SCRATCH, case, "u", "c.json"),
               ORVANEL_KNOWLEDGE_HOME=os.path.join(SCRATCH, case, "k"))
    if spec["archive"]:
        # The archive folder is searched beside the default sessions folder only.
        env.pop("ORVANEL_CODEX_SESSIONS_ROOT", None)
        link = os.path.join(home, ".codex")
        if not os.path.islink(link):
            os.symlink(os.path.join(ROOT, case), link)
    else:
        env["ORVANEL_CODEX_SESSIONS_ROOT"] = os.path.join(ROOT, case, "sessions")
    done = subprocess.run([ENGINE, "usage", operation, "--json", "--offline"], env=env,
                          capture_output=True, text=True)
    check("%s %s exits 0" % (case, operation), done.returncode == 0, done.stderr)
    return json.loads(done.stdout) if done.returncode == 0 else {}


with open(os.path.join(ROOT, "expected.json")) as f:
    cases = json.load(f)
for case, spec in sorted(cases.items()):
    answer = run(case, "totals", spec)
    coverage = answer.get("coverage", {})
    check("%s totals" % case, answer.get("token_usage") == spec["totals"],
          "%s != %s" % (answer.get("token_usage"), spec["totals"]))
    for key, field in [("duplicates", "duplicate_events_skipped"),
                       ("inherited", "inherited_events_skipped"),
                       ("fallback", "events_without_cumulative_counter"),
                       ("recovered", "recovered_counter_gaps"),
                       ("dropped", "dropped_oversized_lines"),
                       ("files", "discovered_files")]:
        check("%s %s" % (case, field), coverage.get(field) == spec[key],
              "%s != %s" % (coverage.get(field), spec[key]))
    check("%s complete" % case, coverage.get("complete") is True, json.dumps(coverage))
    daily = run(case, "daily", spec)
    for document in (answer, daily):
        for counters in counter_maps(document):
            check("%s total = input + output" % case,
                  counters["total_tokens"] == counters["input_tokens"] + counters["output_tokens"],
                  json.dumps(counters))
            if spec["recovered"] == 0:
                check("%s cached within input, reasoning within output" % case,
                      counters.get("cached_input_tokens", 0) <= counters["input_tokens"] and
                      counters.get("reasoning_output_tokens", 0) <= counters["output_tokens"],
                      json.dumps(counters))
    day_sum = {}
    for row in daily.get("rows", []):
        for name, value in row["token_usage"].items():
            day_sum[name] = day_sum.get(name, 0) + value
    check("%s days add up to the totals" % case, day_sum == spec["totals"],
          "%s != %s" % (day_sum, spec["totals"]))
sys.exit(1 if failures else 0)
