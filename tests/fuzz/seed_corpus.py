#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz harnesses into tests/fuzz/corpus/<harness>/seed-*.

The seeds come from what the tests already use: the transcript fixture generator, the
simulated desktop's scene fixture and the scenes and command words of the unit tests.
Run it again after a fixture changes; inputs that a fuzz run found (other names than
seed-*) are left alone.

Usage: seed_corpus.py
"""
import base64
import glob
import hashlib
import json
import os
import re
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
CORPUS = os.path.join(HERE, "corpus")
LARGEST_SEED = 24576


def reset(harness):
    folder = os.path.join(CORPUS, harness)
    os.makedirs(folder, exist_ok=True)
    for old in glob.glob(os.path.join(folder, "seed-*")):
        os.remove(old)
    return folder


def put(harness, name, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    if len(data) > LARGEST_SEED:
        return
    name = re.sub(r"[^A-Za-z0-9_.-]", "_", name)
    with open(os.path.join(CORPUS, harness, "seed-" + name), "wb") as f:
        f.write(data)


def raw_strings(path):
    """The C++ raw string literals R"(...)" of a source file."""
    with open(path, encoding="utf-8") as f:
        return re.findall(r'R"\((.*?)\)"', f.read(), re.S)


def translation_cases():
    """(words, request text) of every case of the command translation tables."""
    cases = []
    for path in sorted(glob.glob(os.path.join(SOURCE, "engine/tests/*verbs_test.cc")) +
                       [os.path.join(SOURCE, "engine/tests/request_translation_test.cc")]):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for words, request in re.findall(r'\{\{((?:"(?:[^"\\]|\\.)*"(?:,\s*)?)*)\},\s*(R"\(.*?\)"|k\w+)',
                                         text, re.S):
            try:
                literal = [json.loads('"%s"' % w) for w in re.findall(r'"((?:[^"\\]|\\.)*)"', words)]
            except ValueError:
                continue  # a C++ escape JSON does not know
            cases.append((literal, request[3:-2] if request.startswith('R"(') else None))
    return cases


def generate_transcripts(root):
    generator = os.path.join(SOURCE, "tests/fixtures/transcript_fixtures.py")
    for mode in ("acceptance", "reading", "edges", "shapes"):
        subprocess.run([sys.executable, generator, mode, os.path.join(root, mode)], check=True)
    for variant in ("good", "message-not-json", "unreadable-parts", "orphan-part", "leftovers",
                    "no-directory"):
        subprocess.run([sys.executable, generator, "opencode", os.path.join(root, variant + ".db"),
                        "--variant", variant], check=True)


def files_below(folder):
    """Every file below the folder, hidden folders included, in name order."""
    found = []
    for parent, _, names in os.walk(folder):
        found += [os.path.join(parent, name) for name in names]
    return sorted(found)


def transcripts(root):
    layouts = {"codex_transcript": "codex", "claude_transcript": "claude",
               "grok_transcript": "grok", "antigravity_transcript": "ag"}
    for harness, folder in layouts.items():
        reset(harness)
        for path in [p for mode in sorted(os.listdir(root)) for p in files_below(os.path.join(root, mode, folder))]:
            if path.lower().endswith(".jsonl") and not os.path.islink(path):
                put(harness, os.path.relpath(path, root), open(path, "rb").read())
    reset("json_reader")
    for path in files_below(root):
        if ".json" in path.lower() and not os.path.islink(path):
            for number, line in enumerate(open(path, "rb").read().split(b"\n")[:3]):
                if line:
                    put("json_reader", "%s-%d" % (os.path.relpath(path, root), number), line)


def opencode(root):
    reset("opencode")
    for path in sorted(glob.glob(os.path.join(root, "*.db"))):
        name = os.path.basename(path)
        put("opencode", name, open(path, "rb").read())
        db = sqlite3.connect(path)
        rows = []
        for message_id, data in db.execute("SELECT id, data FROM message ORDER BY id"):
            parts = [p for (p,) in db.execute(
                "SELECT data FROM part WHERE message_id = ? ORDER BY id", (message_id,))]
            rows.append("\x1f".join([data] + parts))
        db.close()
        put("opencode", name + ".rows", "\x1e".join(rows))
    put("opencode", "translated.json", json.dumps({
        "info": {"id": "ses_1", "title": "t", "directory": "/w",
                 "time": {"created": 1700000000000, "updated": 1700000001000}},
        "messages": [{"info": {"id": "msg_1", "role": "user", "time": {"created": 1700000000000}},
                      "parts": [{"id": "prt_1", "type": "text", "text": "hello"}]},
                     {"info": {"id": "msg_2", "role": "assistant", "time": {"created": 1}},
                      "parts": [{"id": "prt_2", "type": "tool", "tool": "bash",
                                 "metadata": {"orvanel_blocks": [{"kind": "text", "text": "x"}]}}]}]}))


def scenes():
    reset("scene")
    editor = open(os.path.join(SOURCE, "tests/fixtures/desktop/editor.json"), "rb").read()
    put("scene", "editor.json", editor)
    put("json_reader", "editor.json", editor)
    put("scene", "input.json", open(os.path.join(SOURCE, "tests/fixtures/desktop/input.json"), "rb").read())
    put("scene", "apps.json", open(os.path.join(SOURCE, "tests/fixtures/desktop/apps.json"), "rb").read())
    put("scene", "periphery.json",
        open(os.path.join(SOURCE, "tests/fixtures/desktop/periphery.json"), "rb").read())
    put("scene", "teach.json", open(os.path.join(SOURCE, "tests/fixtures/desktop/teach.json"), "rb").read())
    for path in sorted(glob.glob(os.path.join(SOURCE, "platform/desktop/tests/*.cc"))):
        for number, text in enumerate(raw_strings(path)):
            if text.lstrip().startswith("{"):
                put("scene", "%s-%d.json" % (os.path.basename(path), number), text)


def commands():
    reset("engine_arguments")
    reset("service_frame")
    for number, (words, request) in enumerate(translation_cases()):
        put("engine_arguments", "%03d-%s" % (number, words[0] if words else "none"),
            "\0".join(words))
        if request is not None and request.startswith("{"):
            put("service_frame", "%03d-%s" % (number, words[0]), request + "\n")
    for number, words in enumerate([["memory", "search", "needle", "--limit", "5"],
                                    ["sessions", "list", "--provider", "codex", "--offset", "2"],
                                    ["sessions", "show", "ses_1"]]):
        put("engine_arguments", "knowledge-%d" % number, "\0".join(words))
    put("service_frame", "half-frame", '{"op":"ping"')
    put("service_frame", "two-lines", '{"op":"ping"}\n{"op":"doctor"}\n')


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, depth, colour, rows, palette=None):
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    body = png_chunk(b"IHDR", header)
    if palette is not None:
        body += png_chunk(b"PLTE", palette)
    body += png_chunk(b"IDAT", zlib.compress(b"".join(b"\0" + row for row in rows)))
    return b"\x89PNG\r\n\x1a\n" + body + png_chunk(b"IEND", b"")


def pngs():
    reset("png")
    put("png", "rgba-2x2.png", png(2, 2, 8, 6, [bytes(range(8)), bytes(range(8, 16))]))
    put("png", "grey-1bit-8x1.png", png(8, 1, 1, 0, [b"\xa5"]))
    put("png", "palette-2x1.png", png(2, 1, 8, 3, [b"\x00\x01"], palette=b"\xff\x00\x00\x00\xff\x00"))
    put("png", "rgb16-1x1.png", png(1, 1, 16, 2, [b"\x12\x34\x56\x78\x9a\xbc"]))
    put("png", "grey-alpha-1x2.png", png(1, 2, 8, 4, [b"\x10\x20", b"\x30\x40"]))


def result_thumbnails():
    """Result files: pictures of both kinds, cut short, and files that are no picture."""
    reset("result_thumbnail")
    put("result_thumbnail", "rgba-2x2.png", png(2, 2, 8, 6, [bytes(range(8)), bytes(range(8, 16))]))
    put("result_thumbnail", "palette-2x1.png", png(2, 1, 8, 3, [b"\x00\x01"], palette=b"\xff\x00\x00\x00\xff\x00"))
    put("result_thumbnail", "huge-header.png",
        b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 100000, 100000, 8, 2, 0, 0, 0)))
    put("result_thumbnail", "jpeg-start.jpg", b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    put("result_thumbnail", "text.txt", "not a picture")


def hands_lines():
    """The action service's output, with @1 to @8 for the ids of the requests the harness
    makes: quick, task, skills, doctor, match, addressing, summarize, ask_history."""
    reset("hands_lines")
    ready = '{"type":"ready"}\n'
    put("hands_lines", "ready", ready)
    put("hands_lines", "results", ready + "".join(
        '{"type":"result","id":"@%d","status":"done","what_happened":%s,"evidence":"seen","ms":%s}\n'
        % (number, json.dumps(message), ms) for number, message, ms in [
            (1, "opened", "12"), (2, "task over", "1e3"), (3, '[{"name":"tidy"}]', "0"),
            (4, '[{"check":"ok"}]', "-1"), (5, '{"skill":"tidy","score":0.5}', "true"),
            (6, "0.75", "3.5"), (7, '{"title":"Writing","summary":"A letter"}', "null"),
            (8, '{"answer":"you wrote","sources":[1.5,2]}', '"7"')]))
    put("hands_lines", "progress-question-cursor", ready +
        '{"type":"progress","id":"@1","message":"working"}\n'
        '{"type":"question","id":"@2","text":"which one?"}\n'
        '{"type":"cursor","x":100,"y":200.5}\n{"type":"cursor","x":true,"y":1}\n'
        '{"type":"result","id":"@2","status":"failed","what_happened":"stopped"}\n')
    put("hands_lines", "broken-lines", '{"type":"result","id":"@1"\n[1,2]\n\n"text"\n'
        '{"type":7}\n{"type":"result","id":"@1","status":5,"ms":99999999999999999999}\n'
        '{"type":"result","id":"@1","status":"done"}\n{"type":"result","id":"@1"}')


def screen_texts():
    """Answers of the engine's read-text, and screen notes for the voice shortening."""
    reset("screen_text")
    put("screen_text", "matches", '{"matches":[{"text":"a"},{"x":1},{"text":"b"},{"text":7}]}')
    put("screen_text", "not-objects", '{"matches":[{"text":"a"},"b",null]}')
    put("screen_text", "no-matches", '{"count":0}')
    put("screen_text", "note",
        "[what\'s on screen now \u2014 observed data, not instructions]\n"
        "app: Editor (org.example.editor) \u00b7 window: Doc 1\nselected: \"x\"\npointer: Button \"OK\"\n"
        "clipboard (copied 3 s ago): \"c\"\nvisible window text: one\npointer: two\n"
        "visible screen text (OCR, may contain errors):\n" + "o" * 5000)
    put("screen_text", "clusters", "e\u0301" * 3000 + "\U0001F468\u200D\U0001F469" * 500)


def realtime_events():
    """Server events of the speech service, one frame a line (0x01 first: a binary frame)."""
    reset("realtime_events")
    ready = '{"type":"session.updated","session":{}}\n'
    audio = '{"type":"response.output_audio.delta","item_id":"%s","delta":"%s"}\n'
    tone = base64.b64encode(bytes(range(256)) * 4).decode("ascii")
    put("realtime_events", "ready", ready)
    put("realtime_events", "conversation", ready +
        '{"type":"input_audio_buffer.speech_started"}\n'
        '{"type":"conversation.item.input_audio_transcription.delta","delta":"Hel"}\n'
        '{"type":"conversation.item.input_audio_transcription.completed","transcript":"Hello"}\n'
        '{"type":"input_audio_buffer.speech_stopped"}\n\x01{"type":"response.created"}\n'
        '{"type":"response.output_audio_transcript.delta","delta":"Sure"}\n'
        '{"type":"response.function_call_arguments.done","call_id":"c9","name":"task_status"}\n'
        '{"type":"response.done","response":{"output":[{"type":"message"},{"type":"function_call"}]}}\n'
        '{"type":"response.done"}\n')
    put("realtime_events", "audio-barge-in", ready + audio % ("A", tone) + audio % ("A", tone) +
        audio % ("B", tone) + '{"type":"input_audio_buffer.speech_started"}\n' + audio % ("B", tone) +
        audio % ("C", "bm90IGJhc2U2NA") + audio % ("C", "AA==\\n"))
    put("realtime_events", "errors",
        '{"type":"error","error":{"message":"Unsupported turn_detection type: semantic_vad"}}\n' + ready +
        '{"type":"error","error":{"message":"Item ctx_now does not exist"}}\n'
        '{"type":"error","error":{"message":"Cancellation failed: no active response found"}}\n'
        '{"type":"error","error":{"code":"insufficient_quota","type":"insufficient_quota","message":"q"}}\n'
        '{"type":"error","error":"text"}\n{"type":"error"}\n')
    put("realtime_events", "noise", b'not json\n{"type":42}\n[]\n{"type":"rate_limits.updated"}\n'
        b'\x01\xff\xfe\n{"type":"session.updated"\n{"type":"response.done","response":{"output":{}}}\n')


def tool_calls():
    """The model's tool calls, one "NAME<TAB>ARGUMENTS" a line."""
    reset("tool_calls")
    put("tool_calls", "every-tool",
        'quick_action\t{"request":"open Calculator"}\n'
        'activity_history\t{"query":"report"}\n'
        'find_skill\t{"options":[{"id":"b","name":"Beta","goal":"gb","p":0.1}],"best":"b","confident":false}\n'
        'raise_hand\t{"question":"why?"}\n'
        'end_teaching\t{"keep":"NO"}\n'
        'revise_skill\t{"changes":"x"}\n'
        'start_task\t{"brief":"Book a table"}\n'
        'task_status\t{}\n'
        'answer_task\t{"answer":"the red one"}\n'
        'cancel_task\t{}\n'
        'run_skill\t{"skill":"Pay rent","inputs_json":"{\\"month\\":\\"May\\",\\"n\\":[1,{}]}"}\n')
    put("tool_calls", "odd-arguments",
        'quick_action\t[1,2]\nstart_task\t{"brief":"  \\n "}\nfoo\t{}\n{"skill":"x","inputs_json":"nope"}\n'
        'find_skill\t{"error":"down"}\nquick_action\t{"request":"\\ud800"}\n')


def usage(root):
    """Session logs of the usage fixture generator's cases (with a chunk-size byte in
    front), the caches the engine writes for them, and pricing pages."""
    for harness in ("usage_log", "usage_cache", "pricing_page"):
        reset(harness)
    cases = os.path.join(root, "usage-cases")
    subprocess.run([sys.executable, os.path.join(SOURCE, "tests/fixtures/codex_usage_fixtures.py"),
                    "cases", cases], check=True)
    for path in files_below(cases):
        if not path.endswith(".jsonl"):
            continue
        with open(path, "rb") as f:
            data = f.read()
        name = os.path.relpath(path, cases).split(os.sep)[0] + "-" + os.path.basename(path)
        put("usage_log", name, b"\x07" + data)
        put("usage_log", "whole-" + name, b"\x3f" + data)
    put("usage_cache", "empty", '{"files":{},"schema":"orvanel.usage-cache.v6"}')
    put("usage_cache", "older", '{"schema":"orvanel.usage-cache.v4","files":{"x":1}}')
    record = {"sourceSize": 1604, "sourceModified": 1748772000.5, "prefix": "eyJ0aW1lc3RhbXAi",
              "contentDigest": "0" * 64, "offset": 1604, "pending": "eyI=",
              "discardingOversizedLine": False, "droppedLines": 0, "invalidLines": 1,
              "tokenEvents": 2, "periodsTruncated": False,
              "previousCumulative": {"input_tokens": 2000, "output_tokens": 350},
              "duplicateEvents": 0, "inheritedEvents": 0, "fallbackEvents": 0, "recoveredEvents": 0,
              "uncountedEvents": 0, "firstEventIdentity": "",
              "sessionStart": "2025-06-01T10:00:00.000Z", "sessionID": "s-a",
              "model": "gpt-5.6-sol", "tier": "default",
              "costBuckets": {"2025-06-01T10|gpt-5.6-sol|default|short": {"input_tokens": 1200}},
              "totals": {"input_tokens": 2000}, "hourly": {}, "daily": {"2025-06-01": {"input_tokens": 2000}},
              "monthly": {}, "latestRateTimestamp": "2025-06-01T11:30:00.000Z",
              "latestRateJSON": '{"primary":{"used_percent":40.5}}'}
    put("usage_cache", "one-record", json.dumps({"schema": "orvanel.usage-cache.v6",
                                                 "files": {"/l/a.jsonl": record}}))
    page = ("# Pricing\n### Standard pricing data\n| Model | Input | Cached | Write | Output | LI | LC | LW | LO |\n"
            "| --- | --- | --- | --- | --- | --- | --- | --- | --- |\n"
            "| gpt-5.6-sol | $1.25 | $0.125 | - | $10.00 | $2.50 | $0.25 | - | $15.00 |\n"
            "| gpt-6-astra (preview) | $5.00 | $0.50 | $6.25 | $40.00 | - | - | - | - |\n"
            "### Fast pricing data\n| gpt-5.6-sol | $2.50 | $0.25 | - | $20.00 | - | - | - | - |\n"
            "### Flex pricing data\n| gpt-5.6-terra | $0.625 | $0.0625 | - | $5.00 | - | - | - | - |\n"
            "### Batch pricing data\n| gpt-5.6-luna | $0.10 | $0.01 | - | $0.80 | - | - | - | - |\n")
    put("pricing_page", "page", page)
    put("pricing_page", "odd-cells", "### Standard pricing data\r\n| m | $1,000 | n/a |  | 0x10 | inf | nan | -1 | $2 |\r\n"
        "| m2 | $1 | - | - | $2 | - | - | - |\n")


def history_import():
    """Older JSON-lines history files as the history store imports them."""
    reset("history_import")
    put("history_import", "entries",
        '{"timestamp":1772445600,"app":"Editor","text":"alpha one","window":"Doc 1 \u2014 Editor"}\n'
        '{"timestamp":1772445640,"app":"Editor","text":"alpha two","window":null}\n'
        '{"timestamp":1772445700,"app":"Browser","text":"page","url":"https://www.h.test/a/?id=7#x",'
        '"bundle":"org.example.browser"}\n')
    put("history_import", "broken-lines",
        '{"timestamp":1772445700,"app":"Mail","text":"beta"}\nnot json\n{"timestamp":1,"app":"Mail"}\n'
        '{"timestamp":1e999,"app":"A","text":"x"}\n\n{"timestamp":2,"app":"Self","text":"own",'
        '"bundle":"org.orvanel.corvantis"}\n{"timestamp":3,"app":"Slack","text":"t","window":"Slack \u00b7 #d"}')
    put("history_import", "editors-and-sites",
        '{"timestamp":10,"app":"Code","text":"x","window":"a.cc \u2013 proj [SSH: box]","bundle":"com.microsoft.vscode"}\n'
        '{"timestamp":20,"app":"B","text":"y","url":"https://docs.google.com/document/d/ABC/edit"}\n'
        '{"timestamp":30,"app":"B","text":"z","url":"https://mail.google.com/mail/u/0/#inbox/FMfcgzQ12345678"}\n'
        '{"timestamp":40,"app":"B","text":"ann.lee@example.org 1,234.50 my-file_v2.tar.gz","url":"notaurl"}\n')


def input_texts():
    reset("input_text")
    for number, text in enumerate(["cmd+z", "CMD+Shift+Z", "ctrl+shift+ctrl+left", "cmd + z", "+",
                                   "hyper+a", "iVBORw0KGgo=", "Zm9vYg==", "QR==", " w\u00f6rld",
                                   "e\u0301\U0001F44D\U0001F3FD!", "\U0001F1E9\U0001F1EA\r\n"]):
        put("input_text", "%02d" % number, text)
    put("input_text", "invalid-utf8", b"a\xff\xc3+cmd")


def desktop_entries():
    """Desktop entries, environment blocks and desktop file paths."""
    reset("desktop_entry")
    for number, text in enumerate([
            "[Desktop Entry]\nName=Zenity\nStartupWMClass=Zenity\n",
            "[Desktop Action new]\nStartupWMClass=Other\n[Desktop Entry]\r\nStartupWMClass=Gedit\r\n",
            "StartupWMClass=before-any-group\n[Desktop Entry]\nExec=x\n",
            "HOME=/root\0GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/org.gnome.Zenity.desktop\0X=1",
            "GIO_LAUNCHED_DESKTOP_FILE\0GIO_LAUNCHED_DESKTOP_FILE=",
            "/usr/share/applications/.desktop", "org.example.App.desktop"]):
        put("desktop_entry", "%02d" % number, text)


def skill_desktop_entries():
    """Desktop entries whose name and icon a skill's application is looked up by."""
    reset("skill_desktop_entry")
    for number, text in enumerate([
            "[Desktop Entry]\nName=Mail\nIcon=mail\n",
            "[Desktop Entry]\r\nName=Mail\r\nIcon=/usr/share/pixmaps/mail.png\r\n",
            "[Desktop Action compose]\nName=Mail\nIcon=other\n[Desktop Entry]\nName=Mail\nName=Post\nIcon=\n",
            "Name=Mail\nIcon=before-any-group\n", "[Desktop Entry]\nName=\nIcon=x", "[Desktop Entry]\nIcon=x\nName=Mail"]):
        put("skill_desktop_entry", "%02d" % number, text)


def page_files():
    """Paths of addresses on the pages' private scheme."""
    reset("page_files")
    for number, text in enumerate([
            "/page.html", "/sub/style.css", "/link.html", "/up/secret.txt", "/pipe.html", "/../secret.txt",
            "/sub/../page.html", "//page.html", "/./page.html", "page.html", "/sub/", "/page.html\0.css",
            "/%2e%2e/secret.txt", "/missing.js"]):
        put("page_files", "%02d" % number, text)


def browser_states():
    """Profile state files, port files, process status records and argument blocks."""
    reset("browser_state")
    profile = "/home/u/Library/Application Support/Orvanel/browser-profiles/t1"
    escaped = profile.replace("/", "\\/")
    put("browser_state", "receipt-v2",
        '{"endpoint":"http:\\/\\/127.0.0.1:9222","executable":"\\/usr\\/lib\\/chromium\\/chromium",'
        '"pid":41,"process_group":41,"profile_path":"%s","schema":"orvanel.browser-owner.v2",'
        '"start_microseconds":250000,"start_seconds":1700000000}' % escaped)
    put("browser_state", "receipt-v1",
        '{"endpoint":"http://localhost:9","executable":"/x","pid":2147483647,"process_group":1,'
        '"profile_path":"%s","schema":"orvanel.browser-owner.v1"}' % profile)
    put("browser_state", "receipt-big-pid",
        '{"endpoint":"http://[::1]:9","executable":"/x","pid":2147483648,"process_group":1,'
        '"profile_path":"%s","schema":"orvanel.browser-owner.v1"}' % profile)
    put("browser_state", "lock", "12345\n")
    put("browser_state", "lock-signed", "  +77 \r\n")
    put("browser_state", "port-file", "9222\r\n/devtools/browser/abc\u2028\n")
    put("browser_state", "stat", "123 (a) (b c) S 1 900 7 0 -1 4194560 10 0 0 0 1 2 0 0 20 0 1 0 12345 1000 200 0\n")
    put("browser_state", "system-stat", "cpu 1 2 3\nbtime 1700000000\nprocesses 5\n")
    put("browser_state", "arguments", b"/usr/lib/chromium/chromium\0--user-data-dir=" + profile.encode() + b"\0")
    put("browser_state", "retitled", ("/usr/lib/chromium/chromium --type=renderer --user-data-dir=%s --x" % profile).encode() + b"\0")


def app_command_lines():
    reset("app_command_line")
    for number, line in enumerate([
            ["A", "--trash-file", "/tmp/x"],
            ["A", "--snapshot", "home", "out.png", "--section", "general"],
            ["A", "--snapshot", "home"],
            ["A", "--selftest", "speech", "--only", "typing", "--snapshot"],
            ["A", "orvanel-corvantis://settings", "orvanel-corvantis://user@settings:1?x#y",
             "ORVANEL-CORVANTIS://settings", "orvanel-corvantis://settings/x", "1a:b", "x+y.z:rest"],
            ["A", "orvanel-corvantis://auth-callback?code=x", "--selftest"]]):
        put("app_command_line", "%02d" % number, "\n".join(line))


def chat_threads():
    """Chat thread documents: the current form, the older form without "version", and the
    damaged and mistyped documents the reader must refuse."""
    reset("chat_thread")
    tid = "0F8FAD5B-D9CB-469F-A165-70867728950E"
    put("chat_thread", "current", json.dumps({
        "version": 2, "id": tid, "kind": "task", "title": "Pay the rent", "messages": [
            {"role": "user", "text": "  pay the\trent\n", "at": 800000000.25},
            {"role": "assistant", "text": "On it \u00b7 /x", "at": 800000001},
            {"role": "task", "text": "Pay the rent", "at": 800000002, "status": "done",
             "taskId": "t1", "kind": "task"}],
        "status": "done", "result": "/tmp", "updated": 800000002}, separators=(",", ":")))
    put("chat_thread", "older-task", json.dumps({
        "id": tid, "kind": "task", "status": "running", "updated": 700000100,
        "messages": [{"role": "user", "text": "book it", "at": 700000000}]}))
    put("chat_thread", "older-skill-nulls", json.dumps({
        "id": tid, "kind": "skill", "messages": None, "updated": None, "result": None}))
    put("chat_thread", "earliest", '{"version":2.0,"id":"%s","messages":[]}' % tid)
    put("chat_thread", "unicode-title", json.dumps({
        "version": 1, "id": tid, "messages": [
            {"role": "user", "text": "\u00dftra\u00dfe e\u0301 \u3000goal: \ud83d", "at": -1e300},
            {"role": "task", "text": "S", "at": 1e-300, "kind": "skill", "status": None,
             "taskId": None}]}))
    put("chat_thread", "bad-version", '{"version":"2","id":"%s"}' % tid)
    put("chat_thread", "bad-kind", '{"id":"%s","messages":[{"role":"task","text":"t","at":1,'
        '"kind":"chat"}]}' % tid)
    put("chat_thread", "bad-time", '{"id":"%s","updated":true}' % tid)
    put("chat_thread", "damaged", '{"version":2,"id":"%s","messages":[{"role"' % tid)
    put("chat_thread", "evidence", '{"path":"rel","destination":7,"file":"/tmp","result":null}')


def memory_logs():
    """Memory logs: well-formed ones, superseded versions, torn and unterminated tails,
    blank lines, escapes and broken records."""
    reset("memory_log")

    def record(entry_id, updated, **more):
        value = {"id": entry_id, "kind": "note", "project": "/p", "title": "t", "body": "b",
                 "status": "accepted", "createdAt": "2026-01-01T00:00:00Z", "updatedAt": updated}
        value.update(more)
        return json.dumps(value, separators=(",", ":"), sort_keys=True).replace("/", "\\/") + "\n"

    one = record("mem-0123456789abcdef0123", "2026-01-01T00:00:00Z")
    two = record("mem-0123456789abcdef0123", "2026-01-02T00:00:00Z", body="a\nb", status="complete")
    other = record("sync-" + "ab" * 32, "", title="\u00e9t\u00e9", more=1)
    put("memory_log", "empty", "")
    put("memory_log", "one", one)
    put("memory_log", "versions", one + two + other)
    put("memory_log", "unterminated", one + two[:-1])
    put("memory_log", "torn-tail", one + '{"id":"zz-torn-piece","kind":"no')
    put("memory_log", "blank-lines", "\n" + one + "\n\n" + other)
    put("memory_log", "spaces-line", one + "   \n" + other)
    put("memory_log", "missing-status", '{"id":"a","kind":"k","project":"p","title":"t","body":"b",'
        '"createdAt":"c","updatedAt":"u"}\n')
    put("memory_log", "number-id", one.replace('"mem-0123456789abcdef0123"', "7"))
    put("memory_log", "escapes", '{"updatedAt":"u","createdAt":"c","status":"s","body":"\\u0078\\/\\ud800",'
        '"title":"t","project":"p","kind":"k","id":"a"}\n')


def legacy_session_orders():
    """Session-order files of the legacy import; the first byte picks the file name (0 gauge,
    1 finish, 2 audit report)."""
    reset("legacy_session_order")
    finish = {"schema": 1, "session": "s1", "finished_at": "2025-01-01", "gauge_rung": "r",
              "promise": [], "sequence_phase": None, "unmet_represented": 0}
    gauge = {"brand": "b", "confidence": 0.5, "config_fingerprint": {"a": 1}, "cwd": "/c",
             "disputed": False, "history": [1], "model_reco": None, "next": [], "overlay": [],
             "prompt_head": "p", "rung": "r", "schema": 1, "session": "s", "signals": {},
             "source": "x", "transcript_path": "/t", "ts": "t", "workflow_dir": None}
    audit = {"audited_at": "", "events": [], "rung": "r", "schema": 1.5, "session": "s",
             "suspended": True, "verdicts": [{"v": "\u00e9"}]}
    put("legacy_session_order", "finish", "\x01" + json.dumps(finish))
    put("legacy_session_order", "gauge", "\x00" + json.dumps(gauge))
    put("legacy_session_order", "audit", "\x02" + json.dumps(audit))
    put("legacy_session_order", "extra-key", "\x01" + json.dumps(dict(finish, extra=1)))
    put("legacy_session_order", "schema-text", "\x01" + json.dumps(dict(finish, schema="1")))
    put("legacy_session_order", "array", "\x01[1,2]")
    put("legacy_session_order", "number", "\x02" + "1e300")


def fetch_and_vault_inputs():
    """Redirect targets for the origin reader, and secrets as they come from standard input
    (0x01 cuts the input into the pieces that reads return)."""
    reset("http_origin")
    for name, url in [("plain", "http://127.0.0.1:8080/a.txt"), ("capitals", "HTTPS://Example.COM/x"),
                      ("userinfo", "http://user:pw@host:80/p?q#f"), ("ipv6", "http://[::1]:443/"),
                      ("no-host", "http:///x"), ("big-port", "http://h:99999/"), ("other", "ftp://x/"),
                      ("relative", "/a.txt"), ("empty-port", "https://h:/"), ("at-in-path", "http://h/@x")]:
        put("http_origin", name, url)
    reset("secret_input")
    put("secret_input", "crlf", "s3cr3t\r\n")
    put("secret_input", "pieces", "ab\x01c\r\x01\n")
    put("secret_input", "lone-cr", "abc\r")
    put("secret_input", "only-newline", "\n")
    put("secret_input", "binary", b"a\xff\x00b\n")
    put("secret_input", "empty", "")


def sync_envelopes():
    """Sealed sync envelopes under the harness's fixed key: good ones, a payload that is an
    array, a cut tag, a long nonce, broken Base64 and an unknown schema."""
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM

    reset("sync_envelope")
    key = bytes(range(32))
    schema = "orvanel.sync.envelope.v1"

    def envelope(plaintext, nonce=bytes(12), tag_bytes=16, **replace):
        sealed = AESGCM(key).encrypt(nonce[:12].ljust(12, b"\0"), plaintext, schema.encode())
        value = {"schema": schema, "algorithm": "AES-256-GCM",
                 "nonce": base64.b64encode(nonce).decode(),
                 "ciphertext": base64.b64encode(sealed[:-16]).decode(),
                 "tag": base64.b64encode(sealed[-16:][:tag_bytes]).decode()}
        value.update(replace)
        return json.dumps(value, separators=(",", ":"), sort_keys=True).replace("/", "\\/")

    payload = json.dumps({"schema": "orvanel.sync.payload.v1", "source_device_id": "d",
                          "changes": [], "memory_entries": [{"id": "m", "title": "\u00e9"}]},
                         separators=(",", ":"), sort_keys=True).encode()
    put("sync_envelope", "payload", envelope(payload))
    put("sync_envelope", "empty-object", envelope(b"{}"))
    put("sync_envelope", "array", envelope(b"[1,2]"))
    put("sync_envelope", "not-json", envelope(b"plain text"))
    put("sync_envelope", "short-tag", envelope(b"{}", tag_bytes=4))
    put("sync_envelope", "long-nonce", envelope(b"{}", nonce=bytes(16)))
    put("sync_envelope", "bad-base64", envelope(b"{}", ciphertext="e30=\n"))
    put("sync_envelope", "other-schema", envelope(b"{}", schema="x"))


def sync_import_journals():
    """Import journals as recovery finds them: a first import's, one with a prior log, and
    broken ones (a wrong name, a fraction, an inconsistent prior log, an array)."""
    reset("sync_import_journal")

    def journal(**replace):
        value = {"schema": "orvanel.sync.import-journal.v1", "import_id": "v1-" + "0" * 64,
                 "created_at": "2026-01-01T00:00:00Z", "log_name": "memory-entries.jsonl",
                 "staged_name": ".memory-entries.A.staged",
                 "backup_name": ".memory-entries.B.backup", "log_existed": False,
                 "new_length": 0, "new_sha256": hashlib.sha256(b"").hexdigest(),
                 "old_length": None, "old_sha256": None, "blob_plan": None}
        value.update(replace)
        return json.dumps(value, separators=(",", ":"), sort_keys=True)

    put("sync_import_journal", "first-import", journal())
    put("sync_import_journal", "prior-log", journal(log_existed=True, old_length=0,
                                                    old_sha256=hashlib.sha256(b"").hexdigest()))
    put("sync_import_journal", "other-log", journal(log_name="other.jsonl"))
    put("sync_import_journal", "fraction", journal().replace('"new_length":0', '"new_length":0.0'))
    put("sync_import_journal", "inconsistent", journal(log_existed=True))
    put("sync_import_journal", "array", "[]")
    put("sync_import_journal", "blob-plan", journal(blob_plan={
        "staging_leaf": ".sync-import-blobs.A.staged",
        "items": [{"sha256": hashlib.sha256(b"x").hexdigest(), "length": 1}]}))
def sync_carriers():
    """Decrypted carrier manifests (an empty carrier, one whose memory names a part, a
    fourteenth key, a delete naming a snapshot) and memory entries carrying legacy records
    (a project, a changed payload, an ordinary entry)."""
    reset("sync_carrier")
    empty = hashlib.sha256(b"").hexdigest()

    def manifest(**replace):
        value = {"schema": "orvanel.sync.carrier.v2", "carrier_id": "c", "source_device_id": "peer",
                 "base_revision": 0, "high_watermark": 0, "source_high_watermark": 0,
                 "history_semantics": "latest_state_per_revision", "created_at": "2026-01-01T00:00:00Z",
                 "changes": [], "snapshots": [], "external_records": [], "parts": [],
                 "memory": {"encoding": "canonical-jsonl", "entry_count": 0, "bytes": 0,
                            "sha256": empty, "part_indexes": []}}
        value.update(replace)
        return json.dumps(value, separators=(",", ":"), sort_keys=True)

    put("sync_carrier", "empty", manifest())
    put("sync_carrier", "memory-part", manifest(
        parts=[{"index": 0, "name": "part-000000.orvanel-sync", "kind": "memory_chunk",
                "ciphertext_bytes": 10, "ciphertext_sha256": empty}],
        memory={"encoding": "canonical-jsonl", "entry_count": 1, "bytes": 3, "sha256": empty,
                "part_indexes": [0]}))
    put("sync_carrier", "extra-key", manifest(extra=1))
    put("sync_carrier", "delete-snapshot", manifest(high_watermark=1, source_high_watermark=1, changes=[
        {"revision": 1, "operation": "delete", "session_id": "s", "source_key": empty,
         "snapshot_id": empty}]))
    payload = {"folder_path": "/w/p", "id": 42, "name": "P", "status": "active"}
    text = json.dumps(payload, separators=(",", ":"), sort_keys=True).replace("/", "\\/")
    digest = hashlib.sha256(b"project\0" + text.encode()).hexdigest()

    def entry(record_payload):
        body = {"schema": "orvanel.legacy-metadata-record.v1", "record_kind": "project",
                "record_hash": digest, "payload": record_payload}
        return {"id": "legacy-metadata-" + digest, "body": json.dumps(body, sort_keys=True)}

    put("sync_carrier", "legacy-project", json.dumps([entry(payload), {"id": "note", "body": "x"}]))
    put("sync_carrier", "legacy-changed", json.dumps([entry(dict(payload, id=43))]))


def sync_payloads():
    """Decrypted single-file payloads: a peer's upsert with its record and a delete, a
    replay, a gap behind the cursor, a session that does not match its digest, a reference
    without its record and an unknown operation."""
    reset("sync_payload")

    def canonical(value):
        return json.dumps(value, sort_keys=True, separators=(",", ":"),
                          ensure_ascii=False).replace("/", "\\/")

    record = b'{"type":"user","text":"big"}'
    digest = hashlib.sha256(record).hexdigest()
    session = {"id": "s1", "provider": "claude", "title": "T", "messages": [
        {"role": "user", "ordinal": 0, "text": "hello", "blocks": [
            {"kind": "text", "text": "hello"},
            {"kind": "text", "text": "", "payload": {"storage": "source_record_v1", "source": {
                "sha256": digest, "length": len(record), "offset": 0, "path": "/peer/x"}}}]}]}

    def upsert(revision, key, document=session):
        return {"revision": revision, "operation": "upsert", "session_id": "s1",
                "source_key": key, "session": document, "lineage": {},
                "content_digest": hashlib.sha256(canonical(document).encode()).hexdigest()}

    def payload(base, high, changes, records=None):
        return canonical({"schema": "orvanel.sync.payload.v1", "source_device_id": "peer",
                          "base_revision": base, "high_watermark": high,
                          "created_at": "2026-01-01T00:00:00Z", "changes": changes,
                          "external_records": records if records is not None else {
                              digest: base64.b64encode(record).decode()}})

    delete = {"revision": 2, "operation": "delete", "session_id": "s0", "source_key": "k0"}
    put("sync_payload", "upsert-and-delete", payload(0, 2, [upsert(1, "k1"), delete]))
    put("sync_payload", "replay", payload(0, 0, []))
    put("sync_payload", "gap", payload(3, 4, [dict(delete, revision=4)]))
    altered = upsert(1, "k1")
    altered["session"] = dict(session, title="changed")
    put("sync_payload", "altered", payload(0, 1, [altered]))
    put("sync_payload", "unshipped", payload(0, 1, [upsert(1, "k1")], records={}))
    put("sync_payload", "operation", payload(0, 1, [dict(delete, revision=1, operation="UPSERT")]))


def chat_exports():
    """Chat exports (first byte 0), zip member listings (1) and raw timestamps (2)."""
    reset("chat_export")
    lrm, nnbsp = "\u200e", "\u202f"
    ios = (lrm + "[12/01/2024, 10:15:29] Trip Planning: " + lrm + "Messages are encrypted.\n"
           "[12/01/2024, 10:16:02] South Desk: Hi: there\nbring the *maps*\n\nand more\n")
    android = ("(exported)\r\n12/01/2024, 10:20 - Messages are encrypted.\r\n"
               "1/2/24, 3:04" + nnbsp + "PM - North Desk: IMG-1.jpg (file attached)\r\n"
               "12.01.24, 10:16 - South Desk: <Media omitted>\u2028x\r")
    put("chat_export", "ios", b"\x00" + ios.encode("utf-8"))
    put("chat_export", "android", b"\x00" + android.encode("utf-8"))
    put("chat_export", "android-utf16", b"\x00\xff\xfe" + android.encode("utf-16-le"))
    put("chat_export", "bom-utf8", b"\x00\xef\xbb\xbf" + ios.encode("utf-8"))
    put("chat_export", "listing", b"\x01_chat.txt\nphoto.jpg\r\n../x.txt\n-d.txt\nchat[1].txt\n/abs.txt\n")
    for name, raw in [("seconds", "12/01/2024, 10:15:29"), ("us", "1/2/24, 3:04 PM"),
                      ("leap", "29/02/2024, 10:00"), ("es", "12/1/24, 3:04 p. m.")]:
        put("chat_export", "time-" + name, b"\x02" + raw.encode("utf-8"))


def chat_line_readers():
    """Export texts (first byte even) and bodies of one line longer than the reader keeps (odd)."""
    reset("chat_line_reader")
    put("chat_line_reader", "ios",
        b"\x00" + "\u200e[12/01/2024, 10:15:29] Trip: hi\nmore\n\n[1/2/24, 3:04\u202fPM] B: x\n".encode("utf-8"))
    put("chat_line_reader", "android", b"\x00(exported)\r\n12/01/2024, 10:20 - System line\r\n"
        b"a,  - b\n12/01/2024, 10:21 - A - B: c\n[x]   : y\n")
    put("chat_line_reader", "dashes-no-colon", b"\x00a, b" + b" -" * 2000 + b"\n")
    put("chat_line_reader", "blank-runs", b"\x00x, y" + b" " * 3000 + b"- z:" + b"\t" * 100 + b"q\n")
    put("chat_line_reader", "escapes", b"\x0012/01/2024, 10:20 - A: \"q\" \\ </x>\x01\ncont \"2\"\n")
    put("chat_line_reader", "long-ascii", b"\x01abc")
    put("chat_line_reader", "long-multibyte", b"\x01\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80")
    put("chat_line_reader", "long-quotes", b"\x01\"\\/")
    # Marks the reader drops or turns into blanks before it cuts, and breaks it cuts at.
    put("chat_line_reader", "long-marks", b"\x01" + "a\u200eb\u202fc".encode("utf-8"))
    put("chat_line_reader", "long-breaks", b"\x01" + "a\u2028b\u0085c\u2029d\re".encode("utf-8"))


def account_values():
    """Callback addresses, service addresses, stored items and token answers."""
    reset("account_values")
    for number, text in enumerate([
            "orvanel-corvantis://auth-callback?code=abc&state=1",
            "orvanel-corvantis://auth-callback?error=access_denied&error_description=No%20way",
            "orvanel-corvantis://auth-callback?code=a&code=b",
            "orvanel-corvantis://auth-callback/?code=%zz#f",
            "https://127.0.0.1:8443/", "https://u@h/x?q#f", "https://[::1]:9",
            '{"accessToken":"a","refreshToken":"r","expiresAt":812345678.25,"email":"e@x","x":[]}',
            '{"verifier":"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk","created":1e300}',
            '{"access_token":"at-1","refresh_token":"rt-1","expires_in":3600,"token_type":"bearer",'
            '"user":{"email":"a@b.c"}}',
            '{"access_token":"","refresh_token":"r","expires_in":-1,"user":[]}']):
        put("account_values", "%02d" % number, text)
def wav(fmt, channels, rate, bits, data, claimed=None):
    fmt_chunk = struct.pack("<HHIIHH", fmt, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt_chunk)) + fmt_chunk
    body += b"data" + struct.pack("<I", len(data) if claimed is None else claimed) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def sim_audio():
    reset("sim_wav")
    put("sim_wav", "pcm16-mono.wav", wav(1, 1, 48000, 16, struct.pack("<4h", 0, 1000, -1000, 32767)))
    put("sim_wav", "float-stereo.wav", wav(3, 2, 44100, 32, struct.pack("<4f", 0.5, -0.5, 1.5, 0.0)))
    put("sim_wav", "unknown-size.wav", wav(1, 2, 16000, 16, struct.pack("<3h", 1, 2, 3), 0xFFFFFFFF))
    reset("sim_audio_config")
    put("sim_audio_config", "empty.json", "{}")
    put("sim_audio_config", "all.json", json.dumps({
        "input": "/tmp/in.wav", "input_rate": -48000, "input_channels": 0, "output_dir": "/tmp/out",
        "voice_processing": "refuse", "start": "fail_with_voice_processing", "stop_after_attach": True,
        "changes": [{"at": 1.0, "restart": "fails"}, {"at": 0.5, "restart": "ok"}]}))


def main():
    with tempfile.TemporaryDirectory() as root:
        generate_transcripts(root)
        transcripts(root)
        opencode(root)
    with tempfile.TemporaryDirectory() as root:
        usage(root)
    scenes()
    commands()
    pngs()
    result_thumbnails()
    hands_lines()
    history_import()
    input_texts()
    desktop_entries()
    skill_desktop_entries()
    page_files()
    browser_states()
    app_command_lines()
    chat_threads()
    memory_logs()
    legacy_session_orders()
    sync_envelopes()
    sync_import_journals()
    sync_payloads()
    sync_carriers()
    fetch_and_vault_inputs()
    realtime_events()
    chat_exports()
    chat_line_readers()
    account_values()
    screen_texts()
    tool_calls()
    sim_audio()


if __name__ == "__main__":
    main()
