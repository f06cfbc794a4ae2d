#!/usr/bin/python3
"""A scripted stand-in for the outside action service, for tests.

Speaks the action service's JSON Lines protocol on standard input and output. Its
behaviour can be changed by an optional script, action-service.json, in the folder of the
path it was started by; it records what it saw in action-service.jsonl beside it.
"""
import json
import os
import signal
import sys
import threading
import time

FOLDER = os.path.dirname(sys.argv[0]) or "."
SCRIPT_PATH = os.path.join(FOLDER, "action-service.json")
RECORD_PATH = os.path.join(FOLDER, "action-service.jsonl")
NULL_ID = "00000000-0000-0000-0000-000000000000"

LEARNED = {
    "name": "Send the report",
    "id": "send-the-report",
    "inputs": [{"name": "recipient", "if_not_given": ""}],
    "steps": ["Open the report", "Send it"],
    "questions": ["Which address?"],
    "inferred": ["the weekly report"],
}
SKILL = {
    "id": "send-the-report",
    "name": "Send the report",
    "when_to_use": "when the weekly report is ready",
    "inputs": [{"name": "recipient", "if_not_given": ""}],
    "steps": ["Open the report", "Send it"],
    "inferred": ["the weekly report"],
}
MATCH = {
    "options": [{"id": "send-the-report", "name": "Send the report", "goal": "send it", "p": 0.9}],
    "best": "send-the-report",
    "confident": True,
    "error": "",
}
DOCTOR = [
    {"name": "Audio", "ok": True, "message": "", "fix": ""},
    {"name": "Browser", "ok": False, "message": "Chromium missing", "fix": "Install chromium"},
]

write_lock = threading.Lock()
# Re-entrant: the stop signal's handler records too, and Python runs it on the main thread
# between any two steps, also while that thread is inside record() holding the lock.
record_lock = threading.RLock()


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def record(entry):
    with record_lock:
        with open(RECORD_PATH, "ab") as out:
            out.write((compact(entry) + "\n").encode("utf-8"))


def load_script():
    try:
        with open(SCRIPT_PATH, "rb") as source:
            script = json.loads(source.read().decode("utf-8"))
        return script if isinstance(script, dict) else {}
    except (OSError, ValueError):
        return {}


def own_environment():
    try:
        with open("/proc/self/environ", "rb") as source:
            raw = source.read()
    except OSError:
        return {}
    environment = {}
    for entry in raw.split(b"\0"):
        if b"=" in entry:
            key, value = entry.split(b"=", 1)
            environment[key.decode("utf-8", "replace")] = value.decode("utf-8", "replace")
    return environment


def emit_bytes(data):
    sys.stdout.buffer.write(data)
    sys.stdout.buffer.flush()


def emit(value):
    emit_bytes((compact(value) + "\n").encode("utf-8"))


class Service:
    def __init__(self, script):
        self.script = script
        self.waiting_tasks = set()

    def result_line(self, request_type, request_id, fields):
        override = self.script.get("results", {}).get(request_type)
        line = {"type": "result", "id": request_id}
        line.update(override if isinstance(override, dict) else fields)
        return line

    def before_result(self, request_type, request_id):
        if self.script.get("garbage"):
            emit_bytes(b"\n[]\nplain words\n")
            emit({"id": "x"})
            emit({"type": "mystery", "id": request_id})
            emit({"type": "progress", "id": NULL_ID, "message": "stray"})
            emit({"type": "result", "id": NULL_ID, "status": "done"})
        size = self.script.get("big_line_bytes")
        if isinstance(size, int) and size > 0:
            head = '{"type":"progress","id":' + compact(request_id) + ',"message":"'
            tail = '"}'
            padding = max(0, size - len(head) - len(tail))
            emit_bytes((head + "x" * padding + tail + "\n").encode("utf-8"))
        if request_type == "quick":
            for point in self.script.get("cursor", []):
                line = {"type": "cursor"}
                line.update(point)
                emit(line)

    def send_result(self, request_type, request_id, fields):
        with write_lock:
            self.before_result(request_type, request_id)
            data = (compact(self.result_line(request_type, request_id, fields)) + "\n").encode("utf-8")
            for _ in range(2 if self.script.get("duplicate_result") else 1):
                if self.script.get("split_writes"):
                    half = len(data) // 2
                    emit_bytes(data[:half])
                    time.sleep(0.1)
                    emit_bytes(data[half:])
                else:
                    emit_bytes(data)

    def answer(self, request_type, request_id, fields):
        if request_type in self.script.get("never_answer", []):
            return
        delay = self.script.get("delay_ms", {}).get(request_type)
        if isinstance(delay, (int, float)) and delay > 0:
            timer = threading.Timer(delay / 1000.0, self.send_result, (request_type, request_id, fields))
            timer.daemon = True
            timer.start()
        else:
            self.send_result(request_type, request_id, fields)

    def handle(self, request):
        request_type = request.get("type")
        request_id = request.get("id", "")
        exits = self.script.get("exit_on", {})
        if request_type in exits:
            sys.stdout.buffer.flush()
            os._exit(int(exits[request_type]))
        if request_type == "answer":
            if request_id in self.waiting_tasks:
                self.waiting_tasks.discard(request_id)
                self.answer("task", request_id, {"status": "done", "message": "done: " + str(request.get("text", ""))})
            return
        if request_type == "cancel":
            if request_id in self.waiting_tasks:
                self.waiting_tasks.discard(request_id)
                self.answer("task", request_id, {"status": "cancelled", "message": "cancelled"})
            return
        if request_type == "ping":
            reply = self.script.get("ping", "pong")
            if reply != "ignore":
                self.answer("ping", request_id, {"status": reply})
            return
        if request_type == "quick":
            fields = {"status": "done", "message": "did: " + str(request.get("request", "")), "evidence": "", "ms": 5}
        elif request_type == "task" and "brief" in request:
            if request_type in self.script.get("never_answer", []):
                return
            with write_lock:
                emit({"type": "progress", "id": request_id, "message": "working"})
                emit({"type": "progress", "id": request_id, "message": "almost there"})
                emit({"type": "question", "id": request_id, "text": "Which one?"})
            self.waiting_tasks.add(request_id)
            return
        elif request_type == "task":
            fields = {"status": "done", "message": "ran " + str(request.get("skill", ""))}
        elif request_type == "learn":
            learned = dict(LEARNED)
            learned["folder"] = str(request.get("session", "")) + "/skill"
            learned = {key: learned[key] for key in ["name", "id", "folder", "inputs", "steps", "questions", "inferred"]}
            fields = {"status": "done", "message": compact(learned), "evidence": "learned"}
        elif request_type == "revise":
            fields = {"status": "done", "message": compact(LEARNED)}
        elif request_type == "skills":
            fields = {"status": "done", "message": compact([SKILL])}
        elif request_type == "match":
            fields = {"status": "done", "message": compact(MATCH)}
        elif request_type == "addressing":
            fields = {"status": "done", "message": "0.7"}
        elif request_type == "doctor":
            fields = {"status": "done", "message": compact(DOCTOR)}
        elif request_type == "summarize_block":
            fields = {"status": "done", "message": compact({"title": "Writing", "summary": "Edited a report."})}
        elif request_type == "ask_history":
            fields = {"status": "done", "message": compact({"answer": "You edited a report.", "sources": [1767225600.5]})}
        else:
            fields = {"status": "failed", "message": "unknown type"}
        self.answer(request_type, request_id, fields)


def main():
    # A stop that comes while the start is being recorded waits until the handler that
    # records it is in place, so the record always holds both.
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
    script = load_script()
    record({"event": "start", "argv": sys.argv[1:], "cwd": os.getcwd(), "env": own_environment(), "pid": os.getpid()})
    sys.stderr.write("action service stand-in started\n")
    sys.stderr.flush()
    if sys.argv[1:] != ["hands"]:
        sys.exit(64)

    def on_term(number, frame):
        record({"event": "signal", "signal": "TERM"})
        if script.get("ignore_term"):
            return
        signal.signal(signal.SIGTERM, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGTERM)

    signal.signal(signal.SIGTERM, on_term)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGTERM})

    if isinstance(script.get("exit_after_ms"), (int, float)):
        code = int(script.get("exit_code", 0))

        def leave():
            sys.stdout.buffer.flush()
            os._exit(code)

        timer = threading.Timer(script["exit_after_ms"] / 1000.0, leave)
        timer.daemon = True
        timer.start()

    if script.get("ready", True) is not False:
        with write_lock:
            emit({"type": "ready"})

    service = Service(script)
    while True:
        raw = sys.stdin.buffer.readline()
        if not raw:
            sys.exit(0)
        line = raw[:-1] if raw.endswith(b"\n") else raw
        record({"event": "received", "line": line.decode("utf-8", "replace")})
        if script.get("stop_reading"):
            while True:
                signal.pause()
        try:
            request = json.loads(line.decode("utf-8"))
        except ValueError:
            continue
        if isinstance(request, dict):
            service.handle(request)


if __name__ == "__main__":
    main()
