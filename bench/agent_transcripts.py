#!/usr/bin/env python3
"""Writes transcripts shaped like the ones coding agents leave on a working machine, for the
benchmarks that need a home of realistic size: Claude Code sessions (one record per content
block, thinking with signatures, Read/Edit/Bash/Grep tool calls, tool results of numbered file
lines and shell output, each echoed again in "toolUseResult", usage figures, bookkeeping
records) and Codex rollouts (session metadata with the instructions, turn contexts, reasoning
with its encrypted content, shell calls whose arguments and outputs are JSON texts, token
counts, agent messages). Now and then a tool result is over 128 KiB (a large file read or a
long log), as real sessions have. Session sizes are spread like a user's: many small, a few
very large. Deterministic for a seed.

Usage: agent_transcripts.py ROOT --bytes N [--files K] [--seed S]
  ROOT receives claude/ and codex/; prints {"files", "bytes", "records"} as JSON.
"""
import argparse
import base64
import json
import os
import random

WORDS = ("the parser index window record session digest store query token branch commit module "
         "option buffer thread socket reader writer limit error result cache value handler request "
         "reply stream chunk offset length table column schema migration test fixture build "
         "release deadline clock worker queue lock file folder path config environment").split()
IDENTIFIERS = ("readSession insertRows parseLine openStore walkFolder sealPart digestOf "
               "bufferSize maximumBytes nextOffset rowCount sessionKey blockOrdinal payloadJson "
               "deadline_ clock_ reader_ writer_ status error_code handleRequest").split()
LANGUAGES = ("cc", "h", "py", "ts", "rs", "go", "md", "sh")


def line(record):
    return json.dumps(record, ensure_ascii=False, separators=(",", ":")) + "\n"


class Text:
    """Prose, code and shell output drawn from fixed vocabularies."""

    def __init__(self, rng):
        self.rng = rng

    def prose(self, words):
        r = self.rng
        out = []
        for i in range(words):
            w = r.choice(WORDS)
            out.append(w.capitalize() if i == 0 or out[-1].endswith(".") else w)
            if r.random() < 0.08:
                out[-1] += "."
            elif r.random() < 0.03:
                out.append("`%s`" % r.choice(IDENTIFIERS))
        return " ".join(out) + "."

    def code_line(self):
        r = self.rng
        kind = r.random()
        indent = " " * (2 * r.randint(0, 4))
        if kind < 0.3:
            return '%sconst auto %s = %s(%s, %d);' % (indent, r.choice(IDENTIFIERS), r.choice(IDENTIFIERS),
                                                      r.choice(IDENTIFIERS), r.randint(0, 65536))
        if kind < 0.5:
            return '%sif (!%s) return %s.error();' % (indent, r.choice(IDENTIFIERS), r.choice(IDENTIFIERS))
        if kind < 0.65:
            return '%s// %s' % (indent, self.prose(r.randint(4, 14)))
        if kind < 0.8:
            return '%s"%s": "%s",' % (indent, r.choice(IDENTIFIERS), " ".join(r.choice(WORDS) for _ in range(3)))
        if kind < 0.9:
            return ""
        return '%s}' % indent

    def file_lines(self, count, start=1):
        """A Read result: numbered lines with a tab-like arrow, as Claude Code shows files."""
        return "\n".join("%6d\u2192%s" % (start + i, self.code_line()) for i in range(count))

    def shell_output(self, lines):
        r = self.rng
        out = []
        for _ in range(lines):
            kind = r.random()
            if kind < 0.4:
                out.append("src/%s/%s.%s:%d:%s" % (r.choice(WORDS), r.choice(IDENTIFIERS), r.choice(LANGUAGES),
                                                  r.randint(1, 900), self.code_line().strip()))
            elif kind < 0.7:
                out.append("[%3d%%] Building CXX object %s/%s.cc.o" % (r.randint(0, 100), r.choice(WORDS),
                                                                     r.choice(IDENTIFIERS)))
            else:
                out.append(self.prose(r.randint(3, 12)))
        return "\n".join(out)

    def diff(self, lines):
        r = self.rng
        out = ["--- a/src/%s.cc" % r.choice(WORDS), "+++ b/src/%s.cc" % r.choice(WORDS),
               "@@ -%d,%d +%d,%d @@" % (r.randint(1, 500), lines, r.randint(1, 500), lines)]
        for _ in range(lines):
            out.append(r.choice(" +-") + self.code_line())
        return "\n".join(out)

    def blob(self, size):
        return base64.b64encode(self.rng.randbytes(size * 3 // 4)).decode()

    def hex_id(self, n):
        return "%0*x" % (n, self.rng.getrandbits(4 * n))


def uuid(rng):
    h = "%032x" % rng.getrandbits(128)
    return "%s-%s-%s-%s-%s" % (h[:8], h[8:12], h[12:16], h[16:20], h[20:])


def when(index, second):
    return "2026-%02d-%02dT%02d:%02d:%02d.%03dZ" % (1 + index // 28 % 12, 1 + index % 28, second // 3600 % 24,
                                                   second // 60 % 60, second % 60, second * 37 % 1000)


def tool_output(text, r):
    """What a tool answered: mostly tens of lines, sometimes hundreds, rarely over 128 KiB."""
    roll = r.random()
    if roll < 0.004:
        return text.file_lines(r.randint(3000, 9000))
    if roll < 0.5:
        return text.file_lines(r.randint(20, 400), start=r.randint(1, 300))
    if roll < 0.8:
        return text.shell_output(r.randint(3, 200))
    return text.diff(r.randint(5, 80))


def claude_session(path, index, budget, rng):
    """One Claude Code session of about `budget` bytes."""
    text = Text(rng)
    session = uuid(rng)
    cwd = "/home/dev/src/%s-%d" % (rng.choice(WORDS), index % 7)
    common = {"isSidechain": False, "userType": "external", "cwd": cwd, "sessionId": session,
              "version": "1.0.%d" % (60 + index % 40), "gitBranch": rng.choice(("main", "fix/%s" % rng.choice(WORDS)))}
    parent = None
    second = 0
    written = records = 0
    with open(path, "w", encoding="utf-8", newline="") as f:
        def put(record):
            nonlocal parent, written, records, second
            second += rng.randint(1, 40)
            record.update(common)
            record.update({"parentUuid": parent, "uuid": uuid(rng), "timestamp": when(index, second)})
            parent = record["uuid"]
            data = line(record)
            f.write(data)
            written += len(data.encode())
            records += 1

        f.write(line({"type": "summary", "summary": text.prose(8), "leafUuid": uuid(rng)}))
        while written < budget:
            put({"type": "user", "message": {"role": "user", "content": text.prose(rng.randint(8, 160))}})
            for _ in range(rng.randint(1, 12)):
                message_id = "msg_" + text.hex_id(24)
                usage = {"input_tokens": rng.randint(1, 40), "cache_creation_input_tokens": rng.randint(0, 9000),
                         "cache_read_input_tokens": rng.randint(0, 150000), "output_tokens": rng.randint(1, 3000),
                         "service_tier": "standard"}

                def assistant(block):
                    put({"type": "assistant", "requestId": "req_" + text.hex_id(24),
                         "message": {"id": message_id, "type": "message", "role": "assistant",
                                     "model": "claude-sonnet-4-5-20250929", "content": [block],
                                     "stop_reason": None, "stop_sequence": None, "usage": usage}})

                if rng.random() < 0.5:
                    assistant({"type": "thinking", "thinking": text.prose(rng.randint(20, 300)),
                               "signature": text.blob(rng.randint(200, 1200))})
                if rng.random() < 0.6:
                    assistant({"type": "text", "text": text.prose(rng.randint(10, 250))})
                tool = rng.choice(("Read", "Bash", "Edit", "Grep", "Read", "Bash"))
                call = "toolu_" + text.hex_id(24)
                inputs = {"Read": {"file_path": "%s/src/%s.cc" % (cwd, rng.choice(IDENTIFIERS))},
                          "Bash": {"command": "cd %s && ctest -R %s" % (cwd, rng.choice(IDENTIFIERS)),
                                   "description": text.prose(5)},
                          "Edit": {"file_path": "%s/src/%s.cc" % (cwd, rng.choice(WORDS)),
                                   "old_string": text.file_lines(rng.randint(1, 12)),
                                   "new_string": text.file_lines(rng.randint(1, 12))},
                          "Grep": {"pattern": rng.choice(IDENTIFIERS), "path": cwd, "output_mode": "content"}}[tool]
                assistant({"type": "tool_use", "id": call, "name": tool, "input": inputs})
                output = tool_output(text, rng)
                # Claude Code keeps the tool's answer twice: in the message and beside it.
                put({"type": "user",
                     "message": {"role": "user", "content": [{"tool_use_id": call, "type": "tool_result",
                                                              "content": output}]},
                     "toolUseResult": {"stdout": output, "stderr": "", "interrupted": False}
                     if tool == "Bash" else {"type": "text", "file": {"filePath": inputs.get("file_path", cwd),
                                                                       "content": output}}})
            put({"type": "assistant",
                 "message": {"id": "msg_" + text.hex_id(24), "type": "message", "role": "assistant",
                             "model": "claude-sonnet-4-5-20250929",
                             "content": [{"type": "text", "text": text.prose(rng.randint(20, 400))}],
                             "stop_reason": "end_turn", "stop_sequence": None,
                             "usage": {"input_tokens": 4, "output_tokens": rng.randint(50, 900)}}})
            if rng.random() < 0.2:
                f.write(line({"type": "file-history-snapshot", "messageId": uuid(rng),
                              "snapshot": {"trackedFileBackups": {}, "timestamp": when(index, second)}}))
    return written, records


def codex_session(path, index, budget, rng):
    """One Codex rollout of about `budget` bytes."""
    text = Text(rng)
    session = uuid(rng)
    cwd = "/home/dev/src/%s-%d" % (rng.choice(WORDS), index % 7)
    second = 0
    written = records = 0
    with open(path, "w", encoding="utf-8", newline="") as f:
        def put(kind, payload):
            nonlocal written, records, second
            second += rng.randint(0, 20)
            data = line({"timestamp": when(index, second), "type": kind, "payload": payload})
            f.write(data)
            written += len(data.encode())
            records += 1

        put("session_meta", {"id": session, "timestamp": when(index, 0), "cwd": cwd, "originator": "codex_cli_rs",
                             "cli_version": "0.%d.0" % (40 + index % 20),
                             "instructions": "\n".join(text.prose(30) for _ in range(rng.randint(5, 40))),
                             "git": {"commit_hash": text.hex_id(40), "branch": "main"}})
        put("response_item", {"type": "message", "role": "user", "content": [
            {"type": "input_text", "text": "<environment_context>\n  <cwd>%s</cwd>\n  <approval_policy>on-request"
                                           "</approval_policy>\n</environment_context>" % cwd}]})
        while written < budget:
            prompt = text.prose(rng.randint(8, 200))
            put("response_item", {"type": "message", "role": "user", "content": [{"type": "input_text", "text": prompt}]})
            put("event_msg", {"type": "user_message", "message": prompt, "kind": "plain"})
            put("turn_context", {"cwd": cwd, "approval_policy": "on-request", "model": "gpt-5-codex",
                                 "effort": "medium", "summary": "auto",
                                 "sandbox_policy": {"mode": "workspace-write", "network_access": False}})
            for _ in range(rng.randint(1, 14)):
                put("response_item", {"type": "reasoning", "summary": [{"type": "summary_text",
                                                                         "text": "**%s**\n\n%s" % (text.prose(4), text.prose(rng.randint(10, 80)))}],
                                      "content": None, "encrypted_content": "gAAAAA" + text.blob(rng.randint(800, 6000))})
                call = "call_" + text.hex_id(24)
                command = rng.choice(("rg -n %s src" % rng.choice(IDENTIFIERS), "sed -n 1,200p src/%s.cc" % rng.choice(WORDS),
                                      "cmake --build build", "git diff", "ctest -R %s" % rng.choice(IDENTIFIERS)))
                put("response_item", {"type": "function_call", "name": "shell", "call_id": call,
                                      "arguments": json.dumps({"command": ["bash", "-lc", command], "workdir": cwd,
                                                               "timeout_ms": 120000})})
                output = tool_output(text, rng)
                put("response_item", {"type": "function_call_output", "call_id": call,
                                      "output": json.dumps({"output": output, "metadata": {
                                          "exit_code": rng.choice((0, 0, 0, 1)), "duration_seconds": round(rng.random() * 9, 1)}})})
                put("event_msg", {"type": "token_count", "info": {"total_token_usage": {
                    "input_tokens": rng.randint(1000, 900000), "cached_input_tokens": rng.randint(0, 800000),
                    "output_tokens": rng.randint(10, 40000), "reasoning_output_tokens": rng.randint(0, 20000)}},
                    "rate_limits": {"primary": {"used_percent": round(rng.random() * 100, 1), "window_minutes": 300}}})
            answer = text.prose(rng.randint(20, 300))
            put("event_msg", {"type": "agent_message", "message": answer})
            put("response_item", {"type": "message", "role": "assistant", "content": [{"type": "output_text", "text": answer}]})
    return written, records


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("root")
    parser.add_argument("--bytes", type=int, required=True)
    parser.add_argument("--files", type=int, default=0, help="default: one per 1.5 MB, at least 2")
    parser.add_argument("--seed", type=int, default=91)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    files = args.files or max(2, round(args.bytes / 1500000))
    # Sizes spread like a user's sessions: a log-normal draw, scaled to the total.
    weights = [rng.lognormvariate(0, 1.1) for _ in range(files)]
    scale = args.bytes / sum(weights)
    total = records = 0
    for index, weight in enumerate(weights):
        budget = max(4096, int(weight * scale))
        if index % 2 == 0:
            path = "%s/claude/-home-dev-src-p%d/%s.jsonl" % (args.root, index % 7, uuid(rng))
            make = claude_session
        else:
            path = "%s/codex/2026/%02d/%02d/rollout-2026-%02d-%02dT10-00-00-%s.jsonl" % (
                args.root, 1 + index // 28 % 12, 1 + index % 28, 1 + index // 28 % 12, 1 + index % 28, uuid(rng))
            make = codex_session
        os.makedirs(os.path.dirname(path), exist_ok=True)
        written, count = make(path, index, budget, rng)
        total += written
        records += count
    print(json.dumps({"files": files, "bytes": total, "records": records}))


if __name__ == "__main__":
    main()
