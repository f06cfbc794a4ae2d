#!/usr/bin/python3
"""The order in which the durable writers reach the disk, read from a trace of each.

A kill leaves the page cache behind, so a crash sweep cannot see a missing sync; this
test reads the calls themselves. Each writer runs once under `strace -f -y` from the
starting state of its crash-sweep scenario, and each file it must keep is checked:

  replaced  the last rename onto the name published a staged copy the run wrote; that copy
            was synced after its last write and before the rename, and the folder after it.
  in place  the run wrote the file under its own name, synced it after its last write, and
            synced its folder after creating it when the run created it.
  appended  the run appended to the file under its own name and never replaced it by a
            rename (records that are not synced one by one).

Besides, every rename the run made of a file it wrote, anywhere below the case, published
a copy synced before the rename, and its folder was synced after it.

  flush_order.py [WRITER...]

Programs come from ORVANEL_ENGINE, ORVANEL_PROBE and ORVANEL_APP, as for crash_sweep.py.
Exit status 0 when every writer kept its order, 1 when one did not, 2 on a setup error, and
77 (skipped) when strace cannot trace here, as where ptrace is not permitted.
"""
import fnmatch
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import injection  # noqa: E402
import scenarios  # noqa: E402
import trace_reading  # noqa: E402

SKIPPED = 77
RUN_SECONDS = 120
TRACED = ("open", "openat", "creat", "write", "pwrite64", "pwritev", "writev", "fsync",
          "fdatasync", "rename", "renameat", "renameat2", "unlink", "unlinkat")


class SyncKeygen(scenarios.Scenario):
    """A new sync key, created exclusively under the name the caller gives."""
    name = "sync_keygen"
    store = ("keys",)

    def arguments(self, case):
        return ("sync", "keygen", f"{case.root}/keys/sync.key")

    def prepare(self, case):
        os.makedirs(case.environment["HOME"], mode=0o700)
        os.makedirs(f"{case.root}/keys", mode=0o700)


MEMORY_LOG = "k/memory-entries.jsonl"
SYNC_JOURNAL = "k/.sync-import-journal.json"
KNOWLEDGE_STORE = "k/knowledge.sqlite3"

# writer -> the scenario whose command it runs -> the files it must keep, with the promise
# each is held to (paths below the case root; shell patterns). A database's own log is
# folded into it and removed when it closes: the database file is the one checked.
WRITERS = [
    ("memory log append", scenarios.MemoryRemember(), [("in place", MEMORY_LOG)]),
    ("memory log, first entry", scenarios.MemoryFirstRemember(), [("in place", MEMORY_LOG)]),
    ("chat ingest", scenarios.ChatIngest(), [("replaced", scenarios.CHAT_HOME + "/*.json")]),
    ("sync keygen", SyncKeygen(), [("in place", "keys/sync.key")]),
    ("sync import", scenarios.SyncImport(), [
        ("in place", KNOWLEDGE_STORE),
        ("replaced", MEMORY_LOG),
        ("replaced", SYNC_JOURNAL),
        ("replaced", "k/source-records/*.jsonl"),
    ]),
    ("sync import of a carrier", scenarios.SyncCarrierImport(), [
        ("in place", KNOWLEDGE_STORE),
        ("replaced", MEMORY_LOG),
        ("replaced", "k/source-records/*.jsonl"),
    ]),
    ("usage cache", scenarios.UsageCacheSave(), [
        ("replaced", "home/.local/share/orvanel/usage/*.json"),
    ]),
    ("audit append", scenarios.AuditRecords(), [("appended", "audit/audit.jsonl")]),
    ("audit append with rotation", scenarios.AuditRotation(), [("appended", "audit/audit.jsonl")]),
    ("history store", scenarios.HistoryOpen(), [("in place", "h/history.sqlite")]),
]


def programs():
    return {"engine": os.environ.get("ORVANEL_ENGINE", ""),
            "probe": os.environ.get("ORVANEL_PROBE", ""),
            "app": os.environ.get("ORVANEL_APP", "")}


def strace_cannot_trace():
    """Why strace cannot trace a child here, or None when it can."""
    done = subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=none", "--",
                           "/bin/true"], capture_output=True, check=False)
    if done.returncode == 0:
        return None
    return done.stderr.decode("utf-8", "replace").strip() or "strace ended %d" % done.returncode


def traced_run(case, scenario, log):
    environment = injection.traced_environment(dict(case.environment, **scenario.extra_environment))
    argv = case.argv(scenario.program, scenario.arguments(case))
    return subprocess.run(["strace", "-f", "-qq", "-y", "-o", log, "-e", "trace=" + ",".join(TRACED),
                           "--", *argv], env=environment, cwd=case.root, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=RUN_SECONDS, check=False)


def relative(case, path):
    return os.path.relpath(path, case.root)


def matches(case, path, pattern):
    return path.startswith(case.root + "/") and fnmatch.fnmatchcase(relative(case, path), pattern)


def rename_problems(case, timeline, index, source, target, moved):
    """What is wrong with one rename that published a file the run wrote (or a folder
    holding such files)."""
    found = []
    written = False
    for former, history in sorted(moved.items()):
        last_write = history.last("write", before=index)
        if last_write is None:
            continue
        written = True
        last_sync = history.last("sync", before=index)
        if last_sync is None or last_sync < last_write:
            what = relative(case, source) + ("" if former == source else
                                             " (holding %s)" % relative(case, former))
            found.append("%s renamed onto %s without a sync after its last write" % (
                what, relative(case, target)))
    # The new name is durable once the folder that holds it is; a staging folder the file
    # left keeps at most a second name for it, which recovery removes with the folder.
    folder = os.path.dirname(target)
    if written and not timeline.folder_synced_after(folder, index):
        found.append("%s renamed onto %s: its folder %s is not synced after the rename" % (
            relative(case, source), relative(case, target), relative(case, folder)))
    return found


def check_file(case, timeline, promise, pattern):
    found = []
    if promise == "replaced":
        published = [(index, source, target, moved)
                     for index, source, target, moved in timeline.renames
                     if matches(case, target, pattern)]
        if not published:
            return ["%s: no rename published it" % pattern]
        index, source, target, moved = published[-1]
        if source not in moved or moved[source].last("write", before=index) is None:
            return ["%s: the run published %s, which it did not write" % (
                pattern, relative(case, source))]
        return rename_problems(case, timeline, index, source, target, moved)

    kept = [(name, history) for name, history in timeline.files.items() if matches(case, name, pattern)]
    written = [(name, history) for name, history in kept if history.last("write") is not None]
    if not written:
        return ["%s: the run did not write it" % pattern]
    for name, history in written:
        renamed_onto = [i for i, kind, _ in history.events if kind == "rename"]
        if promise == "appended":
            if renamed_onto:
                found.append("%s is replaced by a rename, not appended to" % relative(case, name))
            continue
        last_write = history.last("write")
        last_sync = history.last("sync")
        if last_sync is None or last_sync < last_write:
            found.append("%s is not synced after its last write" % relative(case, name))
        created = history.last("create")
        if created is not None and not timeline.folder_synced_after(os.path.dirname(name), created):
            found.append("%s: its folder is not synced after the run created it" % relative(case, name))
    return found


def every_rename_problems(case, timeline):
    """Every rename below the case of a file the run wrote keeps the order."""
    found = []
    for index, source, target, moved in timeline.renames:
        if target.startswith(case.root + "/"):
            found += rename_problems(case, timeline, index, source, target, moved)
    return found


def check_writer(scenario, files, work):
    root = os.path.join(work, scenario.name)
    scenarios.reset(root)
    os.makedirs(root)
    case = scenarios.Case(root, programs(), "small")
    scenario.prepare(case)
    log = os.path.join(work, scenario.name + ".trace")
    try:
        done = traced_run(case, scenario, log)
    except subprocess.TimeoutExpired:
        return ["the traced run did not end within %d s" % RUN_SECONDS]
    if done.returncode not in (0, 1, 2):
        return ["the traced run ended %d: %s" % (
            done.returncode, done.stderr.decode("utf-8", "replace")[-500:].strip())]
    report = injection.sanitizer_report(injection.Outcome(done.returncode, done.stdout, done.stderr))
    if report:
        return ["the traced run: " + report]
    timeline = trace_reading.Timeline(trace_reading.read(log, cwd=root))
    found = []
    for promise, pattern in files:
        found += check_file(case, timeline, promise, pattern)
    found += every_rename_problems(case, timeline)
    # One problem found twice (by its file and by the rename rule) is told once.
    return list(dict.fromkeys(found))


def main(argv):
    chosen = argv[1:]
    unknown = [name for name in chosen if name not in {s.name for _, s, _ in WRITERS}]
    if unknown:
        print("unknown writer(s): %s" % unknown, file=sys.stderr)
        return 2
    if shutil.which("strace") is None:
        print("strace is not installed (scripts/setup installs it)", file=sys.stderr)
        return 2
    reason = strace_cannot_trace()
    if reason:
        print("skipped: strace cannot trace a child process here: %s" % reason)
        return SKIPPED
    work = tempfile.mkdtemp(prefix="flush-order.")
    failed = 0
    try:
        for writer, scenario, files in WRITERS:
            if chosen and scenario.name not in chosen:
                continue
            found = check_writer(scenario, files, work)
            print("%s (%s): %s" % (writer, " ".join(scenario.words) or scenario.name,
                                   "ok" if not found else "%d problem(s)" % len(found)), flush=True)
            for problem in found:
                print("  " + problem, flush=True)
            failed += bool(found)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
