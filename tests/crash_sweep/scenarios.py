"""The commands that write durable state, each with the state it starts from, the words it
runs, and how its committed state is read back.

Every case lives at one fixed path (the stores record absolute source paths), in a home of
its own: HOME, the audit log, the knowledge store and every transcript root lie below it.
"""
import hashlib
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import time

import injection
import store_checks

SOURCE_DIR = os.environ.get("ORVANEL_SOURCE_DIR",
                            os.path.dirname(os.path.dirname(os.path.dirname(
                                os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "fixtures"))
import transcript_fixtures as fixtures  # noqa: E402  (found through the path above)
import codex_usage_fixtures as usage_fixtures  # noqa: E402


def case_environment(root):
    """A hermetic environment: nothing of the caller's home or ORVANEL_* settings leaks in."""
    environment = {key: value for key, value in os.environ.items()
                   if key in ("PATH", "LANG", "LC_ALL", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TMPDIR")}
    environment.update({
        "HOME": f"{root}/home",
        "XDG_DATA_HOME": f"{root}/home/.local/share",
        "XDG_STATE_HOME": f"{root}/home/.local/state",
        "XDG_CONFIG_HOME": f"{root}/home/.config",
        "XDG_CACHE_HOME": f"{root}/home/.cache",
        "XDG_RUNTIME_DIR": f"{root}/home/.run",
        "ORVANEL_AUDIT_PATH": f"{root}/audit/audit.jsonl",
        "ORVANEL_KNOWLEDGE_HOME": f"{root}/k",
        "ORVANEL_CODEX_SESSIONS_ROOT": f"{root}/codex",
        "ORVANEL_CLAUDE_PROJECTS_ROOT": f"{root}/claude",
        "ORVANEL_GROK_SESSIONS_ROOT": f"{root}/grok",
        "ORVANEL_OPENCODE_DATABASE": f"{root}/oc/opencode.db",
        "ORVANEL_ANTIGRAVITY_BRAIN_ROOT": f"{root}/ag",
        "ORVANEL_DESKTOP": "none",
    })
    return environment


class Case:
    """One copy of a scenario's starting state, and the programs run against it."""

    def __init__(self, root, programs, size):
        self.root = root
        self.programs = programs  # {"engine": path, "probe": path, "app": path}
        self.size = size  # "small" (CI) or "large" (the benchmark)
        self.environment = case_environment(root)

    def argv(self, program, words):
        return [self.programs[program], *words]

    def run(self, program, *words, extra=None):
        """Runs a program to set up state; its failure stops the sweep."""
        environment = dict(self.environment, **(extra or {}))
        done = subprocess.run(self.argv(program, words), env=environment, cwd=self.root,
                              stdin=subprocess.DEVNULL, capture_output=True, check=False)
        if done.returncode != 0:
            raise RuntimeError("setup run %s %s failed (%d): %s" % (
                program, " ".join(words), done.returncode, done.stderr.decode()[:2000]))
        return done.stdout


def listing(root, folders):
    """Every path below the given folders, with its kind: what a crash may leave behind."""
    found = []
    for folder in folders:
        top = os.path.join(root, folder)
        for directory, subfolders, files in os.walk(top):
            subfolders.sort()
            relative = os.path.relpath(directory, root)
            found += ["%s/%s/" % (relative, name) for name in subfolders]
            found += ["%s/%s" % (relative, name) for name in sorted(files)]
    return sorted(found)


class Scenario:
    """A command and its state. state() must be equal after (command, command) on a clean
    copy and after (injected command, command) on another."""
    name = ""
    program = "engine"
    words = ()
    store = ()  # folders below the case root that only the command writes
    # Files below the store that a run writes to say what went wrong (a log), which a failed
    # run may leave where a clean one does not.
    logged = ()
    extra_environment = {}
    # True when a run that answers as a clean run must leave the state of one clean run.
    once_comparable = True
    # True when a second run answers as the second of two clean runs. A command that makes
    # a new file refuses the second time, unless its first run never made the file.
    repeatable = True
    # The system calls whose invocations are the injection points.
    calls = injection.DURABLE_CALLS

    def arguments(self, case):
        """The command's words; a scenario whose words name paths in the case makes them here."""
        return self.words

    def prepare(self, case):
        """Writes the state the command starts from."""

    def state(self, case):
        """The committed state, as a comparable value."""
        return {}

    def structure_problems(self, case):
        return []

    def problems(self, case, reference, injected, clean):
        """What is wrong with a case after the injected run and one normal run. reference
        holds the clean copy's state and listing after two normal runs."""
        found = list(self.structure_problems(case))
        files = [f for f in listing(case.root, self.store) if f not in self.logged]
        expected = [f for f in reference["listing"] if f not in self.logged]
        if files != expected:
            extra = sorted(set(files) - set(expected))
            missing = sorted(set(expected) - set(files))
            found.append("files differ: left behind %s, missing %s" % (extra, missing))
        state = self.state(case)
        for key in sorted(set(state) | set(reference["state"])):
            if state.get(key) != reference["state"].get(key):
                found.append("%s: %s, clean run %s" % (key, state.get(key),
                                                       reference["state"].get(key)))
        return found


# --- the knowledge store -----------------------------------------------------------------

class KnowledgeScenario(Scenario):
    store = ("k",)

    def database(self, case):
        return f"{case.root}/k/knowledge.sqlite3"

    def state(self, case):
        return store_checks.committed_rows(self.database(case))

    def structure_problems(self, case):
        return store_checks.structure_problems(self.database(case))

    def fixture(self, case, mode):
        if case.size == "large" and mode == "acceptance":
            fixtures.bulk(case.root, 2 * 1024 * 1024, 24, 6)
        if mode == "acceptance":
            fixtures.acceptance_codex(case.root)
            fixtures.acceptance_claude(case.root)
            fixtures.acceptance_grok(case.root)
            fixtures.acceptance_antigravity(case.root)
        elif mode == "reading":
            fixtures.reading(case.root)


class InitialIndex(KnowledgeScenario):
    name = "index_initial"
    words = ("memory", "index")

    def prepare(self, case):
        self.fixture(case, "acceptance")


class IncrementalIndex(KnowledgeScenario):
    """A second index after two files grew, one was removed and one is new."""
    name = "index_incremental"
    words = ("memory", "index")

    def prepare(self, case):
        self.fixture(case, "acceptance")
        case.run("engine", "memory", "index")
        root = case.root
        fixtures.write(f"{root}/codex/2026/01/01/rollout-a.jsonl",
                       fixtures.line(fixtures.codex_message("user", "grown later", fixtures.ts(1, 8)))
                       + fixtures.line(fixtures.codex_message("assistant", "and answered",
                                                              fixtures.ts(1, 9))), mode="a")
        fixtures.write(f"{root}/claude/proj/a.jsonl",
                       fixtures.claude("user", "cl-1", "u9", "one more question", fixtures.ts(2, 5),
                                       parent="a1", cwd="/w/cl"), mode="a")
        os.unlink(f"{root}/claude/proj/b.jsonl")
        fixtures.write(f"{root}/claude/proj/c.jsonl",
                       fixtures.claude("user", "cl-3", "u4", "a new session", fixtures.ts(3, 0))
                       + fixtures.claude("assistant", "cl-3", "a4", "with an answer",
                                         fixtures.ts(3, 1), parent="u4"))


class Rekey(KnowledgeScenario):
    """A Codex file of an older parser whose metadata now names another session."""
    name = "index_rekey"
    words = ("memory", "index")

    def prepare(self, case):
        self.fixture(case, "reading")
        case.run("engine", "memory", "index")
        store_checks.sqlite(self.database(case),
                            "update source_files set parser_version=4 where provider='codex'")
        path = f"{case.root}/codex/rollout-a.jsonl"
        times = os.stat(path)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace("cx-aaaa", "cx-bbbb", 1))
        os.utime(path, ns=(times.st_atime_ns, times.st_mtime_ns))


class Compact(KnowledgeScenario):
    """Compaction of block JSON left by an older index format."""
    name = "compact"
    words = ("memory", "compact")

    def prepare(self, case):
        self.fixture(case, "reading" if case.size == "small" else "acceptance")
        case.run("engine", "memory", "index")
        store_checks.sqlite(self.database(case), "update messages set blocks_json=''")


class OpenCodeIndex(KnowledgeScenario):
    name = "index_opencode"
    words = ("memory", "index")

    def prepare(self, case):
        database = f"{case.root}/oc/opencode.db"
        if case.size == "large":
            fixtures.opencode_bulk(database, 2 * 1024 * 1024, 6, "wal")
        else:
            fixtures.opencode(database, "acceptance", "wal")


class OpenCodeUpdate(OpenCodeIndex):
    """A second index after OpenCode's commits grew one session, removed another and added
    a new one: only those sessions are written."""
    name = "index_opencode_update"

    def prepare(self, case):
        super().prepare(case)
        case.run("engine", "memory", "index")
        database = f"{case.root}/oc/opencode.db"
        db = sqlite3.connect(database)
        first, second = [row[0] for row in
                         db.execute("SELECT id FROM session ORDER BY id LIMIT 2")]
        db.execute("INSERT INTO message VALUES('msg_grown', ?, 1800000000000, ?)",
                   (first, json.dumps({"role": "assistant", "providerID": "p", "modelID": "m"})))
        db.execute("INSERT INTO part VALUES('prt_grown', 'msg_grown', ?)",
                   (json.dumps({"type": "text", "text": "a later answer"}),))
        db.execute("DELETE FROM part WHERE message_id IN "
                   "(SELECT id FROM message WHERE session_id = ?)", (second,))
        db.execute("DELETE FROM message WHERE session_id = ?", (second,))
        db.execute("DELETE FROM session WHERE id = ?", (second,))
        db.execute("INSERT INTO session VALUES('ses_new', NULL, '/w/new', 'New', 1800000000000,"
                   " 1800000000000)")
        db.execute("INSERT INTO message VALUES('msg_new', 'ses_new', 1800000000000, ?)",
                   (json.dumps({"role": "user"}),))
        db.execute("INSERT INTO part VALUES('prt_new', 'msg_new', ?)",
                   (json.dumps({"type": "text", "text": "a new question"}),))
        db.commit()
        db.close()


# --- the memory log ----------------------------------------------------------------------

def memory_lines(root):
    """The memory log below a case root as (its raw bytes, [decoded records or None])."""
    path = f"{root}/k/memory-entries.jsonl"
    if not os.path.exists(path):
        return b"", []
    with open(path, "rb") as f:
        raw = f.read()
    records = []
    for text in raw.split(b"\n")[:-1]:
        try:
            record = json.loads(text)
        except ValueError:
            record = None
        records.append(record if isinstance(record, dict) else None)
    return raw, records


class MemoryRemember(Scenario):
    """One remembered note appended to the memory log. Each run adds an entry of its own
    (a new id and time), so the check counts entries instead of comparing states: a run
    that failed added nothing, a run that succeeded added its entry whole, a killed run
    either, and no run loses, tears or doubles a line."""
    name = "memory_remember"
    words = ("memory", "remember", "note", "swept entry", "--body", "text", "--project", "/p")
    store = ("k",)
    once_comparable = False
    seeds = ("seed one", "seed two")

    def prepare(self, case):
        for title in self.seeds:
            case.run("engine", "memory", "remember", "decision", title, "--project", "/p")

    def state(self, case):
        _, records = memory_lines(case.root)
        titles = sorted(r.get("title") for r in records if r)
        return {"titles": titles}

    def problems(self, case, reference, injected, clean):
        found = []
        raw, records = memory_lines(case.root)
        if raw and not raw.endswith(b"\n"):
            found.append("the log does not end with a line feed")
        keys = ["body", "createdAt", "id", "kind", "project", "status", "title", "updatedAt"]
        for record in records:
            if record is None or sorted(record) != keys or \
                    not all(isinstance(v, str) for v in record.values()):
                found.append("a line is not a memory record: %r" % raw[:300])
                break
        ids = [r.get("id") for r in records if r]
        if len(set(ids)) != len(ids):
            found.append("a line is doubled")
        titles = [r.get("title") for r in records if r]
        for title in self.seeds:
            if titles.count(title) != 1:
                found.append("committed entry %r appears %d times" % (title, titles.count(title)))
        swept = [r for r in records if r and r.get("title") == "swept entry"]
        if injected.status == 0:
            expected = (2,)
        elif injected.status == -9:
            expected = (1, 2)
        else:
            expected = (1,)
        if len(swept) not in expected:
            found.append("%d swept entries after an injected run that ended %s (expected %s)" % (
                len(swept), injected.status, expected))
        for record in swept:
            if (record["kind"], record["body"], record["project"], record["status"]) != \
                    ("note", "text", "/p", "accepted"):
                found.append("a swept entry differs: %r" % record)
        files = listing(case.root, self.store)
        if files != reference["listing"]:
            extra = sorted(set(files) - set(reference["listing"]))
            missing = sorted(set(reference["listing"]) - set(files))
            found.append("files differ: left behind %s, missing %s" % (extra, missing))
        return found


class MemoryFirstRemember(MemoryRemember):
    """The first entry of a knowledge home: the append creates the log and makes its name
    durable."""
    name = "memory_first_remember"
    seeds = ()

    def prepare(self, case):
        case.run("engine", "memory", "status")


# --- the audit log -----------------------------------------------------------------------

def audit_lines(root):
    """{generation file: [lines]} of the audit log below a case root, oldest first."""
    folder = f"{root}/audit"
    generations = {}
    for name in ("audit.jsonl.3", "audit.jsonl.2", "audit.jsonl.1", "audit.jsonl"):
        path = os.path.join(folder, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                generations[name] = f.read().decode("utf-8", "replace").split("\n")
    return generations


# How a loss of committed audit records begins; --tolerate lost-records lists them without
# failing.
LOST_RECORDS = "committed records lost: "


class AuditRecords(Scenario):
    """A mutating operation's intent and result records. The operation itself fails (no
    desktop); its records are written all the same."""
    name = "audit"
    words = ("type", "x")
    store = ("audit",)
    prepared_runs = 3
    once_comparable = False  # records carry their time and process

    def prepare(self, case):
        for _ in range(self.prepared_runs):
            self.run_once(case)

    def run_once(self, case):
        subprocess.run(case.argv("engine", self.words), env=dict(case.environment,
                                                                 **self.extra_environment),
                       stdin=subprocess.DEVNULL, capture_output=True, check=False)

    def state(self, case):
        return audit_lines(case.root)

    def problems(self, case, reference, injected, clean):
        found = []
        generations = self.state(case)
        records = []
        for name, lines in generations.items():
            if lines and lines[-1] != "":
                found.append("%s does not end with a line feed" % name)
            for text in lines[:-1]:
                try:
                    record = json.loads(text)
                except ValueError:
                    found.append("torn line in %s: %r" % (name, text[:200]))
                    continue
                records.append((text, record))
        # What the clean copy kept of the prepared records must all be there.
        present = {text for text, _ in records}
        prepared = {t for lines in audit_lines(reference["template"]).values() for t in lines}
        kept = {t for lines in reference["state"].values() for t in lines if t} & prepared
        lost = sorted(kept - present)
        if lost:
            found.append(LOST_RECORDS + "%d, first %r" % (len(lost), lost[0][:200]))
        seen = {}
        for text, record in records:
            key = (record.get("process_id"), record.get("phase"))
            if key in seen:
                found.append("record duplicated: %r" % text[:200])
            seen[key] = text
        for (process, phase) in list(seen):
            if phase == "result" and (process, "intent") not in seen:
                found.append("result without intent for process %s" % process)
        live = generations.get("audit.jsonl", [""])
        tail = [json.loads(t) for t in live[-3:-1]] if len(live) >= 3 else []
        if [r.get("phase") for r in tail] != ["intent", "result"] or \
                len({r.get("process_id") for r in tail}) != 1:
            found.append("the normal run's records are not the log's last two lines")
        # A generation missing is a loss of records, reported above.
        extra = sorted(set(listing(case.root, self.store)) - set(reference["listing"]))
        if extra:
            found.append("left behind: %s" % extra)
        return found


class AuditRotation(AuditRecords):
    """The record that rotates the generations of a full log."""
    name = "audit_rotation"
    extra_environment = {"ORVANEL_AUDIT_MAX_BYTES": "4096"}

    def prepare(self, case):
        # Every generation full, and the live log so full that the command's pair of
        # records does not fit: it rotates. The records are copies of one real pair, each
        # copy under its own process id.
        limit = int(self.extra_environment["ORVANEL_AUDIT_MAX_BYTES"])
        self.run_once(case)
        path = case.environment["ORVANEL_AUDIT_PATH"]
        with open(path, encoding="utf-8") as f:
            pair = f.read()
        process = json.loads(pair.splitlines()[0])["process_id"]
        copies = 0
        for name in (path + ".3", path + ".2", path + ".1", path):
            text = ""
            while len(text) + len(pair) <= limit:
                copies += 1
                text += pair.replace('"process_id":%d,' % process, '"process_id":%d,' % copies)
            with open(os.open(name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w",
                      encoding="utf-8") as f:
                f.write(text)


# --- the app's preferences ---------------------------------------------------------------

class AppPreferences(Scenario):
    """The app's preference store, replaced whole on each change."""
    name = "app_preferences"
    program = "probe"
    words = ("prefs", "set", "userName", '"Ada"')
    store = ("home/.config/orvanel-corvantis",)

    def prepare(self, case):
        os.makedirs(case.environment["HOME"], exist_ok=True)
        case.run("probe", "prefs", "set", "voice", '"cedar"')

    def state(self, case):
        shown = subprocess.run(case.argv("probe", ("prefs", "show")), env=case.environment,
                               stdin=subprocess.DEVNULL, capture_output=True, check=False)
        return {"prefs show": shown.stdout.decode("utf-8", "replace").strip()}


class AppPreferencesSetAside(Scenario):
    """A preferences file that does not parse, met by a change: it is renamed aside (its
    folder synced) before the new file replaces it, so its bytes are kept whole under the
    set-aside name and never written over."""
    name = "app_preferences_set_aside"
    program = "probe"
    words = ("prefs", "set", "userName", '"Ada"')
    unreadable = b'{"userName": "Grace", "voice": '

    def folder(self, case):
        return os.path.join(case.root, "home/.config/orvanel-corvantis")

    def prepare(self, case):
        os.makedirs(self.folder(case), mode=0o700)
        with open(os.path.join(self.folder(case), "org.orvanel.corvantis.json"), "wb") as f:
            f.write(self.unreadable)

    def state(self, case):
        """The preferences shown and every file of the folder with its content's digest, the
        set-aside time taken out of its name (each run sets it anew)."""
        shown = subprocess.run(case.argv("probe", ("prefs", "show")), env=case.environment,
                               stdin=subprocess.DEVNULL, capture_output=True, check=False)
        state = {"prefs show": shown.stdout.decode("utf-8", "replace").strip()}
        for name in sorted(os.listdir(self.folder(case))):
            with open(os.path.join(self.folder(case), name), "rb") as f:
                content = f.read()
            kept = name.split(".unreadable-")
            shown_name = kept[0] + ".unreadable-TIME" if len(kept) == 2 else name
            state[shown_name] = ("the unreadable bytes" if content == self.unreadable
                                 else hashlib.sha256(content).hexdigest())
        return state


# --- the activity history -------------------------------------------------------------

class HistoryOpen(Scenario):
    """The history database's first open: schema upgrades, the one-time import of older
    JSON-lines files (one transaction, then the renames) and the segment backfill in
    batches of 5000 rows, each its own transaction."""
    name = "history_open"
    program = "probe"
    store = ("h",)

    def arguments(self, case):
        return ("--app-log", f"{case.root}/app.log", "history", "--dir", f"{case.root}/h",
                '{"op":"open"}')

    def prepare(self, case):
        folder = f"{case.root}/h"
        os.makedirs(case.environment["HOME"], exist_ok=True)
        os.makedirs(folder, mode=0o700)
        rows = 12000 if case.size == "large" else 5100
        script = (
            "CREATE TABLE entries(id INTEGER PRIMARY KEY, ts REAL, app TEXT, window TEXT, url TEXT,"
            " digest TEXT, text TEXT); CREATE TABLE imports(name TEXT PRIMARY KEY);"
            "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM c WHERE i<%d) "
            "INSERT INTO entries(ts,app,window,text) SELECT 1772400000+i*20,"
            "CASE WHEN i%%7=0 THEN 'Mail' ELSE 'Editor' END,'Doc '||(i/50),'text '||i FROM c;"
            % (rows - 1))
        done = subprocess.run(["sqlite3", f"{folder}/history.sqlite", script],
                              capture_output=True, check=False)
        if done.returncode != 0:
            raise RuntimeError("sqlite3 failed: " + done.stderr.decode()[:2000])
        for name, first in (("a.jsonl", 1772600000), ("b.jsonl", 1772700000)):
            with open(f"{folder}/{name}", "w", encoding="utf-8") as f:
                for i in range(300):
                    f.write(json.dumps({"timestamp": first + 30 * i, "app": "Legacy",
                                        "window": "W %d" % (i // 40), "text": "old %d" % i}) + "\n")
                f.write("not json\n")
        with open(f"{folder}/a.idx.jsonl", "w", encoding="utf-8") as f:
            f.write("index\n")
        os.chmod(f"{folder}/history.sqlite", 0o600)

    def database(self, case):
        return f"{case.root}/h/history.sqlite"

    def state(self, case):
        database = self.database(case)
        return {
            "entries": store_checks.sqlite(
                database, "select count(*), sum(segment_id is null), total(ts), sum(digest is null)"
                " from entries"),
            "segments": hashlib.sha256(store_checks.sqlite(
                database, "select start,end,bundle,app,doc_key,title,url,entry_count,first_entry,"
                "last_entry,titles from segments order by start,first_entry").encode()).hexdigest(),
            "imports": store_checks.sqlite(database, "select name from imports order by name"),
        }

    def structure_problems(self, case):
        database = self.database(case)
        found = []
        integrity = store_checks.sqlite(database, "pragma integrity_check").strip()
        if integrity != "ok":
            found.append("integrity_check: " + integrity)
        full_text = store_checks.sqlite(
            database, "insert into entries_fts(entries_fts) values('integrity-check')")
        if full_text.strip():
            found.append("full-text index: " + full_text.strip())
        return found


# --- the app's chat threads -------------------------------------------------------------

def chat_thread_id(number):
    return "00000000-0000-4000-8000-%012X" % number


class AppChats(Scenario):
    """Chat threads, each file replaced whole at a save, and the trim to 500 threads: the
    recovery of a running task entry saves one thread of 501 and removes the oldest file,
    then an update saves another. A file whose trim was cut short is loaded again and
    trimmed by the next save."""
    name = "app_chats"
    program = "probe"
    store = ("home/.local/share/orvanel-corvantis/chats",)
    # A failed save is an error event on standard output; the exit status stays 0.
    once_comparable = False
    threads = 501
    running = 300
    updated = 2

    def arguments(self, case):
        return ("--app-log", f"{case.root}/app.log", "chats", '{"op":"recover"}',
                '{"op":"update","id":"%s","result":"/r"}' % chat_thread_id(self.updated))

    def folder(self, case):
        return os.path.join(case.root, self.store[0])

    def prepare(self, case):
        folder = self.folder(case)
        os.makedirs(folder, mode=0o700)
        for number in range(1, self.threads + 1):
            tid = chat_thread_id(number)
            messages = [{"role": "user", "text": "thread %d" % number, "at": number}]
            if number == self.running:
                messages.append({"role": "task", "text": "Thread", "at": number, "status": "running",
                                 "taskId": "t", "kind": "task"})
            with open(os.path.join(folder, tid + ".json"), "w", encoding="utf-8") as f:
                json.dump({"version": 2, "id": tid, "messages": messages, "updated": number}, f)

    def state(self, case):
        """Every thread file's content but its times, which each run sets anew."""
        folder = self.folder(case)
        state = {}
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            try:
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    document = json.load(f)
            except (OSError, ValueError) as problem:
                state[name] = "unreadable: %s" % problem
                continue
            document.pop("updated", None)
            for message in document.get("messages", []):
                message.pop("at", None)
            state[name] = json.dumps(document, sort_keys=True)
        return state


# --- files a request names ---------------------------------------------------------------

class SessionExport(Scenario):
    """A session exported into a new folder the caller names: staged beside it and published
    with one rename, so the folder is there whole (records, manifest and source records) or
    not at all. A failed run removes its staging folder; a killed one may leave one, which
    is never the published name."""
    name = "sessions_export"
    store = ("out",)
    repeatable = False  # the second run finds the folder there and refuses
    session = "cl-big"  # holds a record over 128 KiB, exported as a source record

    def destination(self, case):
        return f"{case.root}/out/export"

    def arguments(self, case):
        return ("sessions", "translate", self.session, "--to", "claude", "--output", self.destination(case))

    def prepare(self, case):
        fixtures.acceptance_claude(case.root)
        if case.size == "large":
            fixtures.one_session(case.root, 4 * 1024 * 1024, 6)
        settled = time.time() - 3600
        for directory, _, files in os.walk(f"{case.root}/claude"):
            for name in files:
                os.utime(os.path.join(directory, name), (settled, settled))
        case.run("engine", "memory", "index")
        os.makedirs(f"{case.root}/out", mode=0o700)

    def state(self, case):
        folder = self.destination(case)
        if not os.path.isdir(folder):
            return {"export": None}
        digests = {}
        for directory, _, files in os.walk(folder):
            for name in files:
                path = os.path.join(directory, name)
                with open(path, "rb") as f:
                    digests[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
        return digests

    def problems(self, case, reference, injected, clean):
        found = []
        state = self.state(case)
        if state != reference["state"]:
            found.append("the export after a normal run is %s, clean run %s" % (state, reference["state"]))
        staging = [name for name in os.listdir(f"{case.root}/out") if name.startswith(".orvanel-translation-")]
        if staging and injected.status != -9:
            found.append("a failed run left its staging folder: %s" % staging)
        if len(staging) > 1:
            found.append("more than one staging folder left: %s" % staging)
        return found


class CaptureOutput(Scenario):
    """A screenshot written to a new file the caller names: there whole, or not at all."""
    name = "capture_output"
    store = ("shots",)
    repeatable = False
    extra_environment = {
        "ORVANEL_DESKTOP": "sim:%s/tests/fixtures/desktop/editor.json" % SOURCE_DIR}

    def arguments(self, case):
        return ("capture", "--output", f"{case.root}/shots/screen.png")

    def prepare(self, case):
        os.makedirs(f"{case.root}/shots", mode=0o700)

    def state(self, case):
        path = f"{case.root}/shots/screen.png"
        if not os.path.exists(path):
            return {"screen.png": None}
        with open(path, "rb") as f:
            return {"screen.png": hashlib.sha256(f.read()).hexdigest()}


# --- usage accounting --------------------------------------------------------------------

class UsageCacheSave(Scenario):
    """The usage cache, replaced whole under its lock after a scan that picked up grown and
    new session logs. A crash may cost the scan it saved, never a count: the next run must
    answer the same tokens as a clean one, and a staged copy a killed saver left behind is
    removed by the next save."""
    name = "usage_cache_save"
    words = ("usage", "daily", "--json", "--offline")
    store = ("home/.local/share/orvanel/usage",)
    extra_environment = {"TZ": "UTC"}

    @staticmethod
    def log(case, number, turns):
        import datetime
        start = datetime.datetime(2025, 3, 1 + number, 9, 0, 0)
        session = usage_fixtures.Session("sweep-%d" % number, start)
        for turn in turns:
            session.turn(turn)
        # The sessions root of the case environment holds the YYYY/MM/DD folders.
        path = usage_fixtures.log_path(case.root, start, "sweep-%d" % number)
        return session, path.replace(f"{case.root}/sessions/", f"{case.root}/codex/", 1)

    def prepare(self, case):
        os.makedirs(case.environment["HOME"], mode=0o700)
        turns = [(1200 + 10 * i, 300 + i, 80 + i, 20) for i in range(6)]
        grown, grown_path = self.log(case, 0, turns[:3])
        usage_fixtures.write(grown_path, grown.text())
        kept, kept_path = self.log(case, 1, turns[:2])
        usage_fixtures.write(kept_path, kept.text())
        case.run("engine", *self.words, extra=self.extra_environment)  # the cache to replace
        for turn in turns[3:]:
            grown.turn(turn)
        usage_fixtures.write(grown_path, grown.text())
        fresh, fresh_path = self.log(case, 2, turns[2:5])
        usage_fixtures.write(fresh_path, fresh.text())

    def state(self, case):
        shown = subprocess.run(case.argv("engine", self.words),
                               env=dict(case.environment, **self.extra_environment),
                               stdin=subprocess.DEVNULL, capture_output=True, check=False)
        try:
            answer = json.loads(shown.stdout)
        except ValueError:
            return {"usage daily": shown.stdout.decode("utf-8", "replace")[:500]}
        return {"rows": json.dumps(answer.get("rows"), sort_keys=True),
                "complete": answer.get("coverage", {}).get("complete")}


# --- the app's trash ---------------------------------------------------------------------

class TrashFile(Scenario):
    """A file moved to the home trash: its name is reserved by an info file, then the file
    is renamed into files/. The file must never be lost or doubled, and a trashed file
    always has a whole info file naming where it came from. A kill between the reservation
    and the move leaves that reservation behind, as any freedesktop.org trash may: an
    orphaned info file, which trash listings ignore and emptying the trash removes. A
    failed call must withdraw its reservation."""
    name = "trash_file"
    program = "app"
    store = ("docs", "home/.local/share/Trash")
    repeatable = False  # the second run finds nothing left to trash
    once_comparable = False  # the info file carries the time of deletion
    content = b"quarterly figures\n" * 64

    def item(self, case):
        return f"{case.root}/docs/report.txt"

    def arguments(self, case):
        return ("--trash-file", self.item(case))

    def prepare(self, case):
        os.makedirs(f"{case.root}/home", mode=0o700)
        os.makedirs(f"{case.root}/docs", mode=0o700)
        with open(self.item(case), "wb") as f:
            f.write(self.content)

    def problems(self, case, reference, injected, clean):
        found = []
        trash = f"{case.root}/home/.local/share/Trash"
        files = sorted(os.listdir(f"{trash}/files")) if os.path.isdir(f"{trash}/files") else []
        infos = sorted(os.listdir(f"{trash}/info")) if os.path.isdir(f"{trash}/info") else []
        if os.path.lexists(self.item(case)):
            found.append("the file is still in its folder after a normal run")
        copies = []
        for name in files:
            with open(f"{trash}/files/{name}", "rb") as f:
                if f.read() == self.content:
                    copies.append(name)
        if len(copies) != 1 or len(files) != 1:
            found.append("the trash holds %s, expected the file once" % files)
        expected_path = "Path=" + self.item(case)
        for name in files:
            info = f"{trash}/info/{name}.trashinfo"
            if not os.path.exists(info):
                found.append("%s is trashed without its info file" % name)
                continue
            with open(info, encoding="utf-8", errors="replace") as f:
                lines = f.read().split("\n")
            if lines[:2] != ["[Trash Info]", expected_path] or not lines[2].startswith(
                    "DeletionDate=") or lines[3:] != [""]:
                found.append("torn info file for %s: %r" % (name, lines))
        orphans = [name for name in infos if name[:-len(".trashinfo")] not in files]
        if orphans and injected.status != -9:
            found.append("a failed run left its reservation: %s" % orphans)
        if len(orphans) > 1:
            found.append("more than one reservation left: %s" % orphans)
        unexpected = [name for name in infos if not name.endswith(".trashinfo")]
        if unexpected:
            found.append("left behind in info/: %s" % unexpected)
        return found


# --- verified file operations -------------------------------------------------------------

PARTIAL_COPY = re.compile(r"^\.orvanel-copy-[1-9][0-9]*-[0-9]+\.[0-9]{6}-[0-9a-f-]{36}$")


class FileCopy(Scenario):
    """A verified copy into a folder: written to a partial copy named for its process and
    locked while the copy works, then published by one rename, so the destination is there
    whole or not at all. A killed copy leaves its partial behind, and the next copy into the
    folder removes it since nobody holds it locked any more; a failed write removes its own
    partial and answers that nothing changed."""
    name = "file_copy"
    store = ("out",)
    repeatable = False  # the second run finds the destination there and refuses
    calls = injection.DURABLE_CALLS + ("copy_file_range",)

    def __init__(self):
        self.killed_left = []  # the partials the killed runs left
        self.failed_left = []  # faults of the last injected run that was not killed

    def source(self, case):
        return f"{case.root}/docs/report.bin"

    def destination(self, case):
        return f"{case.root}/out/report.bin"

    def arguments(self, case):
        return ("file-copy", self.source(case), self.destination(case))

    def prepare(self, case):
        os.makedirs(case.environment["HOME"], mode=0o700)
        os.makedirs(f"{case.root}/docs", mode=0o700)
        os.makedirs(f"{case.root}/out", mode=0o700)
        blocks = 8192 if case.size == "small" else 262144  # 256 KiB or 8 MiB
        with open(self.source(case), "wb") as f:
            f.write(hashlib.sha256(b"report").digest() * blocks)

    def state(self, case):
        path = self.destination(case)
        if not os.path.exists(path):
            return {"report.bin": None}
        with open(path, "rb") as f:
            return {"report.bin": hashlib.sha256(f.read()).hexdigest()}

    def after_injected(self, case, fault, call, injected):
        left = sorted(n for n in os.listdir(f"{case.root}/out") if n.startswith(".orvanel-copy-"))
        if fault == "kill":
            self.killed_left += left
            self.failed_left = []
            return
        self.failed_left = ["a failed run left its partial: %s" % left] if left else []
        try:
            answer = json.loads(injected.stdout)
        except ValueError:
            return
        if answer.get("status") == "uncertain" and not left and \
                not os.path.lexists(self.destination(case)):
            self.failed_left.append("answered uncertain when nothing changed: %s" % answer.get("error"))

    def problems(self, case, reference, injected, clean):
        # The listing of out/ after the normal run must be the clean one: no partial stays.
        return super().problems(case, reference, injected, clean) + self.failed_left

    def sweep_problems(self):
        found = []
        if not self.killed_left:
            found.append("no killed copy left a partial, so none was shown to be removed")
        unnamed = [n for n in self.killed_left if not PARTIAL_COPY.match(n)]
        if unnamed:
            found.append("partials that do not name their owner: %s" % unnamed)
        return found


# --- chat-export archives ---------------------------------------------------------------

CHAT_EXPORT = ("[12/01/2024, 10:15:29] Trip Planning: Messages and calls are end-to-end encrypted.\n"
               "[12/01/2024, 10:15:30] North Desk: Hello\n"
               "[12/01/2024, 10:16:02] South Desk: Hi: there\nbring the maps\n")


CHAT_HOME = "home/.local/share/orvanel/chats"


def chat_archives(case):
    """Every archive file of the case's chat home, without its ingest time. The summaries
    a listing keeps beside them (".ID.json.summary") are left out: each names the identity
    of the archive file it counted (its inode and times), which no two runs share, and a
    listing trusts one only while the archive is that same file."""
    folder = f"{case.root}/{CHAT_HOME}"
    found = {}
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        if name.startswith(".") and name.endswith(".json.summary"):
            continue
        with open(f"{folder}/{name}", "rb") as f:
            data = f.read()
        try:
            archive = json.loads(data)
            archive.pop("ingested_at", None)
            found[name] = hashlib.sha256(json.dumps(archive, sort_keys=True).encode()).hexdigest()
        except ValueError:
            found[name] = "torn: %d bytes" % len(data)
    return found


class ChatIngest(Scenario):
    """A chat export ingested again over its earlier archive: the archive file is replaced
    whole, never torn, and a staged copy a killed run left is removed by the next one."""
    name = "chat_ingest"
    store = (CHAT_HOME,)
    extra_environment = {"TZ": "UTC"}

    def arguments(self, case):
        return ("chat-ingest", f"{case.root}/exports/trip.txt")

    def prepare(self, case):
        os.makedirs(f"{case.root}/exports", mode=0o700)
        with open(f"{case.root}/exports/trip.txt", "w", encoding="utf-8") as f:
            f.write(CHAT_EXPORT)
        self.environment_with_home(case)
        case.run("engine", *self.arguments(case), extra=self.extra_environment)

    def environment_with_home(self, case):
        os.makedirs(case.environment["HOME"], mode=0o700, exist_ok=True)

    def state(self, case):
        return chat_archives(case)


class ChatExport(ChatIngest):
    """An archive exported to a new file the caller names: there whole and owner-only, or not
    at all."""
    name = "chat_export"
    store = (CHAT_HOME, "out")
    repeatable = False  # the second run finds the file there and refuses

    def archive_id(self, case):
        text = f"{case.root}/exports/trip.txt\0{CHAT_EXPORT}"
        return hashlib.sha256(text.encode("utf-8")).hexdigest()[:20]

    def arguments(self, case):
        return ("chat-export", self.archive_id(case), "--format", "csv", "--output", f"{case.root}/out/trip.csv")

    def prepare(self, case):
        os.makedirs(f"{case.root}/exports", mode=0o700)
        os.makedirs(f"{case.root}/out", mode=0o700)
        with open(f"{case.root}/exports/trip.txt", "w", encoding="utf-8") as f:
            f.write(CHAT_EXPORT)
        self.environment_with_home(case)
        case.run("engine", "chat-ingest", f"{case.root}/exports/trip.txt", extra=self.extra_environment)

    def state(self, case):
        path = f"{case.root}/out/trip.csv"
        if not os.path.exists(path):
            return {"trip.csv": None}
        with open(path, "rb") as f:
            data = f.read()
        return {"trip.csv": hashlib.sha256(data).hexdigest(), "mode": oct(os.stat(path).st_mode & 0o7777)}


# --- the older layout's folders ----------------------------------------------------------

FORMER_DATA = "home/Library/Application Support/Orvanel"
DATA_HOME = "home/.local/share/orvanel"


def mode_of(path):
    return oct(os.lstat(path).st_mode & 0o7777) if os.path.lexists(path) else None


class CarryOver(ChatIngest):
    """A home of the older layout, its engine data folder (mode 0755) holding chat archives
    in nested folders, carried over to the XDG data folder by a copy (the test switch makes
    it one on one file system) at the start of a read: whole at one place or the other,
    never torn, no staged copy or set-aside folder left behind, and the emptied "Library"
    removed. Whatever the injected run left is owner-only at the new place, and after the
    next run the data folder is 0700 with its files' modes kept. A run whose carry-over
    failed still answers from the older folder, so it answers as a clean run without
    leaving the clean state."""
    name = "carry_over"
    store = ("home",)
    extra_environment = {"TZ": "UTC", "ORVANEL_TEST_MODE": "1", "ORVANEL_TEST_CARRY_OVER_COPY": "1"}
    once_comparable = False
    # The mode changes and folder removals are steps a kill may stop before, too.
    calls = injection.DURABLE_CALLS + ("fchmod", "mkdir", "mkdirat")

    def __init__(self):
        self.killed_open = []

    def arguments(self, case):
        return ("chat-list",)

    def prepare(self, case):
        os.makedirs(f"{case.root}/exports", mode=0o700)
        with open(f"{case.root}/exports/trip.txt", "w", encoding="utf-8") as f:
            f.write(CHAT_EXPORT)
        self.environment_with_home(case)
        # Made aside and then put in place: a run while the older folder exists carries it.
        made = f"{case.root}/made-chats"
        case.run("engine", "chat-ingest", f"{case.root}/exports/trip.txt",
                 extra=dict(self.extra_environment, ORVANEL_CHAT_HOME=made))
        for folder in ("chats", "profiles/nested"):
            shutil.copytree(made, f"{case.root}/{FORMER_DATA}/{folder}")
        shutil.rmtree(made)
        # The older layout's folders as another program left them: open to others to read.
        for folder in ("home/Library", "home/Library/Application Support", FORMER_DATA):
            os.chmod(f"{case.root}/{folder}", 0o755)

    def after_injected(self, case, fault, call, injected):
        """What a cut-short run left at the new place is owner-only already."""
        mode = mode_of(f"{case.root}/{DATA_HOME}")
        self.killed_open = [] if mode in (None, oct(0o700)) else [
            "after the injected run the data folder is " + mode]

    def problems(self, case, reference, injected, clean):
        return self.killed_open + super().problems(case, reference, injected, clean)

    def state(self, case):
        data = f"{case.root}/{DATA_HOME}"
        modes = {"data folder": mode_of(data), "Library": mode_of(f"{case.root}/home/Library")}
        for directory, _, files in os.walk(data):
            for name in files:
                path = os.path.join(directory, name)
                modes[os.path.relpath(path, data)] = mode_of(path)
        return dict(chat_archives(case), modes=modes)


class CarryOverRename(CarryOver):
    """The same carry-over by one rename: a run stopped between the rename and anything
    after it leaves the folder owner-only in its new place, and the next run removes the
    emptied "Library" even when it was stopped between removing "Application Support" and
    "Library"."""
    name = "carry_over_rename"
    extra_environment = {"TZ": "UTC"}


class CarryOverPreferences(Scenario):
    """The app's own preferences files in the older layout's shared "~/Library/Preferences",
    beside another program's file, carried over by a copy at the start of a read: whatever
    the injected run left at the new place is owner-only, and after the next run the app's
    files are whole in the new folder (0700, modes kept) and gone from the older one, the
    other program's file untouched, and no staged copy left behind."""
    name = "carry_over_preferences"
    program = "probe"
    words = ("prefs", "show")
    # The app's log, which says what a failed carry-over left.
    logged = ("home/.local/state/orvanel-corvantis/orvanel-corvantis-app.log",)
    store = ("home",)
    calls = injection.DURABLE_CALLS + ("fchmod", "mkdir", "mkdirat")
    files = {"org.orvanel.corvantis.json": b'{"userName": "Ada", "voice": "cedar"}',
             "org.orvanel.corvantis.json.unreadable-20260301T090507Z": b'{"userName": ',
             "com.other.tool.plist": b"theirs"}

    def __init__(self):
        self.killed_open = []

    def older(self, case):
        return f"{case.root}/home/Library/Preferences"

    def newer(self, case):
        return f"{case.root}/home/.config/orvanel-corvantis"

    def prepare(self, case):
        os.makedirs(self.older(case))
        for name, content in self.files.items():
            with open(os.path.join(self.older(case), name), "wb") as f:
                f.write(content)
            os.chmod(os.path.join(self.older(case), name), 0o644)
        for folder in (f"{case.root}/home/Library", self.older(case)):
            os.chmod(folder, 0o755)

    def after_injected(self, case, fault, call, injected):
        mode = mode_of(self.newer(case))
        self.killed_open = [] if mode in (None, oct(0o700)) else [
            "after the injected run the preferences folder is " + mode]

    def problems(self, case, reference, injected, clean):
        return self.killed_open + super().problems(case, reference, injected, clean)

    def state(self, case):
        shown = subprocess.run(case.argv("probe", ("prefs", "show")), env=case.environment,
                               stdin=subprocess.DEVNULL, capture_output=True, check=False)
        state = {"prefs show": shown.stdout.decode("utf-8", "replace").strip(),
                 "new folder": mode_of(self.newer(case))}
        for side, folder in (("new", self.newer(case)), ("older", self.older(case))):
            for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
                with open(os.path.join(folder, name), "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                state["%s/%s" % (side, name)] = (digest, mode_of(os.path.join(folder, name)))
        return state


# --- sync import -------------------------------------------------------------------------

class SyncImport(KnowledgeScenario):
    """A peer's sealed bundle (one session with an externalized record, two memory entries)
    imported into a home holding one remembered entry. The commit marker decides: after the
    injected run and one plain command the home is wholly before the import or wholly after
    it, never between; importing again then ends after it. Staged memory logs and record
    files a kill left before the import's journal existed stay by design, under names that
    are never the live ones."""
    name = "sync_import"
    calls = ("rename", "renameat", "renameat2", "unlink", "unlinkat", "fsync", "fdatasync",
             "pwrite64")
    remembered = True
    # Its registration's sample of fsync calls includes the journal's own folder sync.
    journal_fsync_expected = True

    def __init__(self):
        self.sides = set()
        self.journal_unknown = 0
        self.eio_fsync_points = 0

    def key(self, case):
        return f"{case.root}/keys/sync.key"

    def bundle(self, case):
        return f"{case.root}/keys/b1.sync"

    def arguments(self, case):
        return ("sync", "import", self.bundle(case), "--key-file", self.key(case))

    def export_words(self, case):
        return ("sync", "export", self.bundle(case), "--key-file", self.key(case))

    def prepare(self, case):
        exporter = case_environment(f"{case.root}/a")
        fixtures.write(f"{case.root}/a/claude/p/a.jsonl",
                       fixtures.claude("user", "cl-a", "u1", "The zebrafish plan", fixtures.ts(1, 0))
                       + fixtures.claude("user", "cl-a", "u2", "x" * 140000, fixtures.ts(1, 1)))
        case.run("engine", "memory", "remember", "note", "Alpha", "--body", "one", extra=exporter)
        case.run("engine", "memory", "remember", "decision", "Beta", extra=exporter)
        os.makedirs(f"{case.root}/keys", mode=0o700)
        case.run("engine", "sync", "keygen", self.key(case), extra=exporter)
        case.run("engine", *self.export_words(case), extra=exporter)
        if self.remembered:
            case.run("engine", "memory", "remember", "note", "Kept")
        else:
            case.run("engine", "sync", "status")
        self.before = self.side_state(case)

    def side_state(self, case):
        """What must be wholly before or wholly after the import."""
        database = self.database(case)
        state = store_checks.committed_rows(database)
        state["cursors"] = store_checks.sqlite(
            database, "select peer_device_id, last_revision from sync_cursors order by 1")
        raw, _ = memory_lines(case.root)
        exists = os.path.exists(f"{case.root}/k/memory-entries.jsonl")
        state["memory_log"] = hashlib.sha256(raw).hexdigest() if exists else None
        return state

    def state(self, case):
        state = self.side_state(case)
        state["markers"] = store_checks.sqlite(self.database(case),
                                               "select count(*) from sync_import_commits")
        state["records"] = self.records(case)
        return state

    def records(self, case):
        folder = f"{case.root}/k/source-records"
        if not os.path.isdir(folder):
            return []
        return sorted(name for name in os.listdir(folder)
                      if name.endswith(".jsonl") and not name.startswith("."))

    def record_problems(self, case):
        found = []
        for name in self.records(case):
            with open(f"{case.root}/k/source-records/{name}", "rb") as f:
                if hashlib.sha256(f.read()).hexdigest() + ".jsonl" != name:
                    found.append("record %s is not named by its digest" % name)
        return found

    def leftovers(self, case):
        return [name for name in os.listdir(f"{case.root}/k")
                if name == ".sync-import-journal.json"
                or (name.startswith(".memory-entries.") and name.endswith(".backup"))]

    def after_injected(self, case, fault, call, injected):
        """One plain command settles what the injected run left; which side is it on?"""
        found = []
        if fault == "eio" and call == "fsync":
            self.eio_fsync_points += 1
        code = None
        if injected.status == 2:
            try:
                text = injected.stderr.decode("utf-8", "replace")
                error = json.loads(text[text.index("{"):])
                code = error["error"]["code"]
                if code.endswith("_commit_unknown") and (
                        error.get("commit_dispatched"), error.get("retry_safe"),
                        "exactly_once" in error and error["exactly_once"] is None) != (True, False, True):
                    found.append("%s without its retry flags: %s" % (code, error))
            except (ValueError, KeyError, IndexError, TypeError):
                found.append("the injected run failed without an error document")
        if code == "sync_journal_commit_unknown":
            self.journal_unknown += 1
        settled = subprocess.run(case.argv("engine", ("sync", "status")), env=case.environment,
                                 cwd=case.root, stdin=subprocess.DEVNULL, capture_output=True,
                                 check=False)
        if settled.returncode != 0:
            found.append("sync status after the injected run ended %d: %s" % (
                settled.returncode, settled.stderr.decode("utf-8", "replace")[-300:]))
        if self.leftovers(case):
            found.append("left after recovery: %s" % self.leftovers(case))
        markers = store_checks.sqlite(self.database(case), "select count(*) from sync_import_commits").strip()
        if markers not in ("0", "1"):
            found.append("%s commit markers after recovery" % markers)
        found += self.record_problems(case)
        self.settled = (self.side_state(case), markers, code, injected.status, found)

    def problems(self, case, reference, injected, clean):
        side_state, markers, code, status, found = self.settled
        after = {key: value for key, value in reference["state"].items()
                 if key not in ("markers", "records")}
        if side_state == self.before:
            side = "before"
        elif side_state == after:
            side = "after"
        else:
            side = None
            found.append("between the sides after recovery: %s" % sorted(
                key for key in side_state if side_state[key] not in (self.before.get(key), after.get(key))))
        if side:
            self.sides.add(side)
        if markers == "1" and side != "after":
            found.append("a commit marker is left on the %s side" % side)
        if status == 2 and code and not code.endswith("_commit_unknown") and side == "after":
            found.append("failed with %s, yet the import committed" % code)
        if status == 0 and side != "after":
            found.append("reported success, yet the import did not commit")
        # After the normal run: the clean state, no leftovers except staged files by design.
        found += list(self.structure_problems(case))
        state = self.state(case)
        for key in sorted(set(state) | set(reference["state"])):
            if state.get(key) != reference["state"].get(key):
                found.append("%s: %s, clean run %s" % (key, state.get(key), reference["state"].get(key)))
        if self.leftovers(case):
            found.append("left after the normal run: %s" % self.leftovers(case))
        return found

    def sweep_problems(self):
        found = []
        if self.sides != {"before", "after"}:
            found.append("the sweep reached only %s" % sorted(self.sides))
        if self.journal_fsync_expected and self.eio_fsync_points and not self.journal_unknown:
            found.append("no failed fsync gave sync_journal_commit_unknown")
        return found


class SyncFirstImport(SyncImport):
    """The same import into a home that has no memory log yet."""
    name = "sync_first_import"
    remembered = False
    journal_fsync_expected = False


class SyncCarrierImport(SyncImport):
    """A peer's carrier (a memory stream, one session's header and messages, its externalized
    record and a legacy project row) imported into a home holding one remembered entry. The
    same sides as the single-file import; the legacy row moves with the sessions."""
    name = "sync_carrier_import"
    # A modest sample: the single-file sweep already covers the journal's own folder sync.
    journal_fsync_expected = False

    def bundle(self, case):
        return f"{case.root}/keys/car"

    def prepare(self, case):
        exporter = case_environment(f"{case.root}/a")
        case.run("engine", "sync", "status", extra=exporter)
        payload = ('{"folder_path":"\\/w\\/p","id":42,"last_active":"2024-01-01T00:00:00Z",'
                   '"name":"P","status":"active"}')
        digest = hashlib.sha256(b"project\0" + payload.encode()).hexdigest()
        with sqlite3.connect(f"{case.root}/a/k/knowledge.sqlite3") as connection:
            connection.execute("insert into imported_projects values (?,?,?,?,?,?,?,?)",
                               (digest, "42", "P", "/w/p", "active", payload,
                                "2024-01-01T00:00:00Z", "a" * 64))
        super().prepare(case)

    def export_words(self, case):
        return ("sync", "export", self.bundle(case), "--key-file", self.key(case), "--chunked")

    def side_state(self, case):
        state = super().side_state(case)
        state["legacy"] = store_checks.sqlite(self.database(case),
                                              "select project_id from imported_projects")
        return state


SCENARIOS = [InitialIndex(), IncrementalIndex(), Rekey(), Compact(), OpenCodeIndex(),
             OpenCodeUpdate(),
             MemoryRemember(), MemoryFirstRemember(), AuditRecords(), AuditRotation(),
             AppPreferences(), AppPreferencesSetAside(), CaptureOutput(), SessionExport(), HistoryOpen(), AppChats(),
             TrashFile(), FileCopy(),
             UsageCacheSave(), ChatIngest(), ChatExport(), CarryOver(), CarryOverRename(), CarryOverPreferences(),
             SyncImport(), SyncFirstImport(),
             SyncCarrierImport()]


def named(name):
    for scenario in SCENARIOS:
        if scenario.name == name:
            return scenario
    raise KeyError(name)


def reset(root):
    if os.path.lexists(root):
        shutil.rmtree(root)
