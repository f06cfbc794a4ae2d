#!/usr/bin/python3
"""Crash sweep of the commands that write durable state.

For each scenario: run the command twice on a clean copy of its starting state (the
reference); count the durable-write calls it makes; then, for each sampled point (a call
and its number), run it on a fresh copy with that call turned into a SIGKILL, an EIO or an
ENOSPC failure, run it once more normally, and check that the store is sound, that nothing
committed is lost or doubled and that no temporary file stays behind. A run that reports
success under an injected failure must have committed everything a clean run commits.

  crash_sweep.py [--points N] [--faults kill,eio,enospc] [--size small|large]
                 [--work DIR] [--verbose] SCENARIO...

Programs come from ORVANEL_ENGINE, ORVANEL_PROBE and ORVANEL_APP; fixtures from ORVANEL_SOURCE_DIR.
Exit status 0 when every point held, 1 when a fault was found, 2 on a usage or setup error.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import injection  # noqa: E402
import scenarios  # noqa: E402

RUN_SECONDS = 120
# A run whose write failed but whose status says it succeeded: the caller believes the
# state committed. --tolerate reported-success lists these without failing.
REPORTED_SUCCESS = "ended as a clean run did, yet did not commit: "
# Faults the CI registration lists without failing, while their fix is on its way: each
# kind is the beginning of the problem's text.
TOLERABLE = {"reported-success": REPORTED_SUCCESS, "lost-records": scenarios.LOST_RECORDS}


def restore(template, root):
    scenarios.reset(root)
    shutil.copytree(template, root, symlinks=True)


def plan(counts, budget, turn=0):
    """The (call, n) points of one fault kind within budget: the budget is shared out
    from the rarest call up, so rare calls (syncs, renames) are covered whole and the
    frequent ones are sampled evenly from their first invocation to their last. A budget
    smaller than the kinds of call made gives one point to as many calls as it holds, and
    the `turn`-th fault kind takes the calls after those of the kind before it, so the fault
    kinds together still meet every call."""
    made = sorted((count, call) for call, count in counts.items() if count)
    if budget < len(made):
        return [(made[(turn * budget + i) % len(made)][1], 1) for i in range(budget)]
    points = []
    for index, (count, call) in enumerate(made):
        share = min(count, max(1, (budget - len(points)) // (len(made) - index)))
        points += [(call, n) for n in injection.sample(count, share)]
    return points


class Sweep:
    def __init__(self, scenario, programs, size, work, verbose):
        self.scenario = scenario
        self.root = os.path.join(work, "case")
        self.template = os.path.join(work, "template")
        self.case = scenarios.Case(self.root, programs, size)
        self.verbose = verbose
        # Leak checks stay off in the normal runs as well: LeakSanitizer's scan at exit
        # costs a third of a run, and these runs are the same as other tests' runs.
        self.environment = injection.traced_environment(
            dict(self.case.environment, **scenario.extra_environment))
        self.argv = self.case.argv(scenario.program, scenario.arguments(self.case))

    def run(self, injected=None):
        return injection.run(self.argv, self.environment, self.root, RUN_SECONDS, injected)

    def prepare(self):
        scenarios.reset(self.root)
        scenarios.reset(self.template)
        os.makedirs(self.root)
        self.scenario.prepare(self.case)
        shutil.copytree(self.root, self.template, symlinks=True)

        restore(self.template, self.root)
        self.clean = self.run()
        self.once = self.scenario.state(self.case)
        self.clean_again = self.run()
        self.reference = {
            "listing": scenarios.listing(self.root, self.scenario.store),
            "state": self.scenario.state(self.case),
            "template": self.template,
        }
        problems = self.scenario.structure_problems(self.case)
        for outcome in (self.clean, self.clean_again):
            report = injection.sanitizer_report(outcome)
            if report:
                problems.append("clean run: " + report)
        if problems:
            raise RuntimeError("the clean run is not sound: %s" % problems)

        restore(self.template, self.root)
        self.counts = injection.count_calls(self.argv, self.environment, self.root, RUN_SECONDS,
                                            self.scenario.calls)

    def point(self, fault, call, n):
        """The faults found at one point, and what the injected run did."""
        restore(self.template, self.root)
        injected = self.injected = self.run((fault, call, n))
        found = []
        if injected.status == "timeout":
            found.append("the injected run did not end within %d s" % RUN_SECONDS)
        report = injection.sanitizer_report(injected)
        if report:
            found.append("injected run: " + report)
        if injected.status == -9:
            what = "killed"
        elif injection.sanitizer_probe_failed(injected):
            what = "stopped by the sanitizer runtime (its own call)"
        elif injected.status == self.clean.status:
            what = "answered as a clean run" if injected.stdout == self.clean.stdout else \
                "ended %s as a clean run" % injected.status
            if fault != "kill":
                found += [REPORTED_SUCCESS + p for p in self.success_problems()]
        else:
            what = "ended %s" % injected.status
        settle = getattr(self.scenario, "after_injected", None)
        if settle:
            settle(self.case, fault, call, injected)

        again = self.run()
        report = injection.sanitizer_report(again)
        if report:
            found.append("normal run after it: " + report)
        expected = (self.clean_again.status,) if self.scenario.repeatable else \
            (self.clean.status, self.clean_again.status)
        if again.status not in expected:
            found.append("the normal run after it ended %s (clean: %s): %s" % (
                again.status, self.clean_again.status,
                again.stderr.decode("utf-8", "replace")[-300:].strip()))
        found += self.scenario.problems(self.case, self.reference, injected, self.clean)
        return what, found

    def success_problems(self):
        if self.scenario.once_comparable:
            state = self.scenario.state(self.case)
            return ["%s: %s, clean run %s" % (key, state.get(key), self.once.get(key))
                    for key in sorted(set(state) | set(self.once))
                    if state.get(key) != self.once.get(key)]
        return []


def sweep(scenario, arguments, programs):
    work = arguments.work or tempfile.mkdtemp(prefix="crash-sweep.")
    started = time.monotonic()
    before = os.times()
    cpu_before = before.children_user + before.children_system
    runner = Sweep(scenario, programs, arguments.size, os.path.join(work, scenario.name),
                   arguments.verbose)
    runner.prepare()
    budget = max(1, arguments.points // len(arguments.faults))
    points = [(fault, call, n) for turn, fault in enumerate(arguments.faults)
              for call, n in plan(runner.counts, budget, turn)]
    if arguments.only:
        fault, call, n = arguments.only.split(":")
        points = [(fault, call, int(n))]
    outcomes = {}
    faults = []
    tolerated = 0
    for fault, call, n in points:
        what, found = runner.point(fault, call, n)
        outcomes[(fault, what)] = outcomes.get((fault, what), 0) + 1
        for problem in found:
            if any(problem.startswith(TOLERABLE[kind]) for kind in arguments.tolerate):
                tolerated += 1
            else:
                faults.append("%s %s:when=%d: %s" % (fault, call, n, problem))
        if arguments.only:
            print(runner.injected.stdout.decode("utf-8", "replace"))
            print(runner.injected.stderr.decode("utf-8", "replace")[-3000:])
        if arguments.verbose or found:
            print("  %s %s:when=%d: %s%s" % (fault, call, n, what,
                                             "" if not found else " -- " + "; ".join(found)),
                  flush=True)
    kills = [point for point in points if point[0] == "kill"]
    if kills and not arguments.only and not outcomes.get(("kill", "killed")):
        faults.append("no kill point stopped the command: the kill never reached it")
    whole = getattr(scenario, "sweep_problems", None)
    if whole and not arguments.only:
        faults += whole()
    if not arguments.work:
        shutil.rmtree(work, ignore_errors=True)
    calls = ", ".join("%s %d" % item for item in runner.counts.items() if item[1])
    used = os.times()
    print("%s: %s: calls %s; %d points in %.0f s (processor %.0f s)" % (
        scenario.name, " ".join(scenario.arguments(runner.case)), calls, len(points),
        time.monotonic() - started, used.children_user + used.children_system - cpu_before))
    for (fault, what), count in sorted(outcomes.items()):
        print("  %s: %d %s" % (fault, count, what))
    print("  %d fault(s)%s" % (len(faults), ", %d tolerated" % tolerated if tolerated else ""))
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scenarios", nargs="+",
                        help="any of: " + ", ".join(s.name for s in scenarios.SCENARIOS))
    parser.add_argument("--points", type=int, default=300,
                        help="injection points per scenario, over all fault kinds")
    parser.add_argument("--faults", default="kill,eio,enospc")
    parser.add_argument("--size", choices=("small", "large"), default="small")
    parser.add_argument("--work", help="keep the cases in this folder (default: a temporary one)")
    parser.add_argument("--verbose", action="store_true", help="print every point")
    parser.add_argument("--tolerate", default="", metavar="KIND,...",
                        help="list these faults without failing: reported-success (a run that"
                             " ends as if it succeeded after a failed store write),"
                             " lost-records (audit records lost)")
    parser.add_argument("--only", metavar="FAULT:CALL:N",
                        help="try this one point, print what the injected run answered, and"
                             " keep the case in --work")
    arguments = parser.parse_args()
    arguments.faults = arguments.faults.split(",")
    arguments.tolerate = [kind for kind in arguments.tolerate.split(",") if kind]
    if not set(arguments.tolerate) <= set(TOLERABLE):
        parser.error("tolerable faults are among: " + ", ".join(TOLERABLE))
    if not set(arguments.faults) <= set(injection.FAULTS):
        parser.error("faults are among: " + ", ".join(injection.FAULTS))
    programs = {"engine": os.environ.get("ORVANEL_ENGINE", ""),
                "probe": os.environ.get("ORVANEL_PROBE", ""),
                "app": os.environ.get("ORVANEL_APP", "")}
    chosen = []
    for name in arguments.scenarios:
        try:
            chosen.append(scenarios.named(name))
        except KeyError:
            parser.error("unknown scenario " + name)
        if not os.access(programs[chosen[-1].program], os.X_OK):
            parser.error("set ORVANEL_%s to the built program" % chosen[-1].program.upper())
    if shutil.which("strace") is None or shutil.which("sqlite3") is None:
        parser.error("strace and sqlite3 must be installed (scripts/setup)")

    faults = []
    for scenario in chosen:
        try:
            faults += sweep(scenario, arguments, programs)
        except (RuntimeError, subprocess.TimeoutExpired) as problem:
            print("%s: could not be swept: %s" % (scenario.name, problem), file=sys.stderr)
            return 2
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
