#!/usr/bin/env python3
"""The README's words held to runs of the built programs: the programs it says stand in
build/bin, the help it says each program prints, the commands it lists as answered, which
knowledge reads it says a running service answers, and which store variables it says win.
Each check reads its words from the README, so a sentence that stops being true, or a
program that stops doing what a sentence says, fails here.

Expects ORVANEL_ENGINE, ORVANEL_LAUNCHER, ORVANEL_APP and ORVANEL_SOURCE_DIR."""
import concurrent.futures
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading

ENGINE = os.environ["ORVANEL_ENGINE"]
LAUNCHER = os.environ["ORVANEL_LAUNCHER"]
APP = os.environ["ORVANEL_APP"]
README = open(os.path.join(os.environ["ORVANEL_SOURCE_DIR"], "README.md"), encoding="utf-8").read()
failures = []


def check(name, holds, detail=""):
    print(("ok   " if holds else "FAIL ") + name)
    if not holds:
        print("     " + str(detail)[:1500])
        failures.append(name)


def paragraph(start):
    """The README's paragraph (or list item) that begins with `start`, on one line."""
    at = README.index(start)
    end = len(README)
    for ending in ("\n\n", "\n- "):
        found = README.find(ending, at + len(start))
        if found != -1:
            end = min(end, found)
    return " ".join(README[at:end].split())


def quoted(text, mark="`"):
    return re.findall(re.escape(mark) + r"([^" + re.escape(mark) + r"]+)" + re.escape(mark), text)


def own_home(root):
    """An environment whose home, XDG folders and agents' transcript roots all lie in `root`."""
    environment = {key: value for key, value in os.environ.items()
                   if not key.startswith(("ORVANEL_", "XDG_", "CORVANTIS_"))}
    environment.pop("DISPLAY", None)
    environment.pop("WAYLAND_DISPLAY", None)
    run_folder = os.path.join(root, "run")
    os.makedirs(run_folder, mode=0o700)
    environment.update({
        "HOME": root, "XDG_DATA_HOME": root + "/.local/share",
        "XDG_STATE_HOME": root + "/.local/state", "XDG_CONFIG_HOME": root + "/.config",
        "XDG_CACHE_HOME": root + "/.cache", "XDG_RUNTIME_DIR": run_folder,
        "ORVANEL_DESKTOP": "none",
        "ORVANEL_CODEX_SESSIONS_ROOT": root + "/.codex/sessions",
        "ORVANEL_CLAUDE_PROJECTS_ROOT": root + "/.claude/projects",
        "ORVANEL_GROK_SESSIONS_ROOT": root + "/.grok/sessions",
        "ORVANEL_OPENCODE_DATABASE": root + "/.local/share/opencode/opencode.db",
        "ORVANEL_ANTIGRAVITY_BRAIN_ROOT": root + "/.gemini/antigravity-cli/brain",
    })
    return environment


def run(words, environment, changes=None):
    """(status, standard output, standard error) of one run."""
    environment = dict(environment, **(changes or {}))
    done = subprocess.run(words, env=environment, capture_output=True, text=True, timeout=180,
                          stdin=subprocess.DEVNULL, cwd=environment["HOME"])
    return done.returncode, done.stdout, done.stderr


class StandInService:
    """Answers every request at the default socket with one fixed reply, and keeps the
    requests' words: what a command asked of a service."""
    OUTPUT = "answered by the service\n"

    def __init__(self, path):
        os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        os.chmod(path, 0o600)  # the engine asks only an owner-only socket
        self.listener.listen(16)
        self.asked = []
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with connection:
                line = b""
                while not line.endswith(b"\n"):
                    piece = connection.recv(65536)
                    if not piece:
                        break
                    line += piece
                if line:
                    self.asked.append(json.loads(line).get("words"))
                reply = {"ok": True, "standard_output": self.OUTPUT, "standard_error": "",
                         "status": 0}
                connection.sendall((json.dumps(reply) + "\n").encode())

    def close(self):
        self.listener.close()


def programs_in_build_bin():
    """The README's opening names every program that stands in build/bin, and no other."""
    opening = paragraph("Orvanel is a local assistant")
    sentence = opening[:opening.index(".", opening.index("`build/bin`")) + 1]
    named = set(quoted(sentence)) - {"build/bin"}
    folder = os.path.dirname(ENGINE)
    present = {name for name in os.listdir(folder)
               if os.path.isfile(os.path.join(folder, name))
               and os.access(os.path.join(folder, name), os.X_OK)}
    check("the programs in build/bin are the ones the README names", named == present,
          f"README: {sorted(named)}; build/bin: {sorted(present)}")


# Each knowledge read to run: its words, and the README's words for it in the paragraph on
# the service.
SERVICE_READS = [
    (["memory", "search", "parser"], "`memory search`"),
    (["memory", "recall", "parser"], "`memory recall`"),
    (["sessions", "list"], "`list`"),
    (["sessions", "timeline"], "`timeline`"),
    (["sessions", "search", "parser"], "`search`"),
    (["sessions", "read", "s1"], "`read`"),
    (["sessions", "show", "s1"], "`show`"),
    (["sessions", "raw", "s1"], "`raw`"),
    (["sessions", "cat", "s1"], "`cat`"),
    (["sessions", "export", "s1", "--format", "json"], "`export`"),
    (["sessions", "resume-plan", "s1"], "`resume-plan`"),
    (["sessions", "fork-plan", "s1"], "`fork-plan`"),
    (["sessions", "telemetry", "s1"], "`telemetry`"),
    (["sessions", "telemetry-summary"], "`telemetry-summary`"),
    (["sessions", "lineage", "s1"], "`lineage`"),
    (["sessions", "verify", "s1"], "`verify`"),
    (["sessions", "stats"], "`stats`"),
    (["sessions", "translate", "s1", "--to", "codex"], "`translate` without `--output`"),
    (["sessions", "reconcile", "s1", "s2"], "`reconcile` without `--apply`"),
    (["sessions", "fresh-plan", "codex"], "`fresh-plan`"),
    (["sessions", "providers"], "`providers`"),
    (["sessions", "metadata"], "`metadata`"),
    (["sessions", "order"], "`order`"),
    (["sync", "export", "{home}/out.sync", "--key-file", "{home}/key"], "`sync export`"),
    (["sessions", "translate", "s1", "--to", "codex", "--output", "{home}/out"],
     "`sessions translate --output`"),
    (["sessions", "reconcile", "s1", "s2", "--apply", "s3"], "`sessions reconcile --apply`"),
]


def service_reads(root, environment):
    """Each read the README says a running service answers is answered by the one at the
    default socket; each it says always runs in its own process never asks it."""
    text = paragraph("Knowledge commands that bring the index up to date")
    served_part, _, own_part = text.partition("go through the service")
    service = StandInService(os.path.join(environment["XDG_RUNTIME_DIR"], "orvanel", "orvanel.sock"))
    try:
        for words, phrase in SERVICE_READS:
            words = [word.replace("{home}", root) for word in words]
            said_served, said_own = phrase in served_part, phrase in own_part
            name = " ".join(words[:3])
            if said_served == said_own:
                check(f"the README says where {name} runs", False, f"{phrase} in neither or both")
                continue
            asked = len(service.asked)
            status, output, errors = run([ENGINE, *words], environment)
            answered = output == StandInService.OUTPUT and len(service.asked) == asked + 1
            check(f"{name}: {'the service' if said_served else 'its own process'}, as the README says",
                  answered == said_served, f"status {status}: {output[:300]} {errors[:300]}")
    finally:
        service.close()
        os.unlink(os.path.join(environment["XDG_RUNTIME_DIR"], "orvanel", "orvanel.sock"))


def launcher_help(environment):
    """`orvanel help` lists the commands: every namespace it names is a word the engine
    knows (a word it does not know is answered with the whole usage, status 2), and a
    component `orvanel system` reports."""
    status, output, errors = run([LAUNCHER, "help"], environment)
    check("orvanel help", status == 0 and output.startswith("Orvanel"), errors)
    named = re.findall(r"^  orvanel (\S+)", output, re.MULTILINE)
    status, summary, errors = run([LAUNCHER, "system"], environment)
    components = {c["name"] for c in json.loads(summary).get("components", [])} if status == 0 else set()
    check("orvanel help names what orvanel system reports",
          set(named) - {"system"} == components, f"help: {sorted(named)}; system: {sorted(components)}")
    status, output, unknown_usage = run([LAUNCHER, "no-such-command"], environment)
    check("orvanel answers a word it does not know with its usage", status == 2
          and unknown_usage.startswith("Orvanel") and "Usage:" in unknown_usage, unknown_usage[:300])
    for word in named:
        if word == "system":
            continue
        status, output, errors = run([LAUNCHER, word, "help"], environment)
        unknown = status == 2 and errors.startswith(unknown_usage)
        check(f"orvanel {word} is a command", not unknown and (output or errors).strip() != "",
              f"{status}: {errors[:300]}")


# The operations whose command word is not their name with '-' for '_'.
VERB_OF = {"open_resource": "open"}


def takes_operand(usage, verb):
    """Whether the verb's synopsis in a usage line has a word after it that is no option."""
    synopsis = next((part for part in usage[len("orvanel "):].split(" | ")
                     if part.split(" ")[0] == verb), "")
    return any(not word.startswith("--") for word in synopsis.split("[")[0].split()[1:])


def operation_answers(verb, environment):
    """A verb's --help run, and its refusal of an unknown option when it takes no operand."""
    helped = run([ENGINE, verb, "--help"], environment)
    lines = [line.strip() for line in helped[1].splitlines()
             if line.strip().startswith("orvanel ") and re.search(rf"[ |]{verb}\b", line)]
    refused = None
    if len(lines) == 1 and not takes_operand(lines[0], verb):
        refused = answer([ENGINE, verb, "--no-such-option"], environment)
    return helped, lines, refused


def operations_answer(environment):
    """Every operation the README lists as running is a command whose --help prints its
    usage line and exits 0; one that takes no operand refuses a word that begins with --
    and is none of its options with the word and that line, status 2."""
    text = paragraph("- Of the computer, browser and chat operations only")
    names = quoted(text[:text.index(" run;")], '"')
    check("the README lists the operations that run", len(names) > 50, text[:200])
    verbs = [VERB_OF.get(name, name.replace("_", "-")) for name in names]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        answers = list(pool.map(lambda verb: operation_answers(verb, environment), verbs))
    for verb, ((status, usage, errors), lines, refused) in zip(verbs, answers):
        check(f"{verb} --help", status == 0 and len(lines) == 1, f"{status}: {usage[:300]} {errors[:200]}")
        if refused is None:
            continue
        said, status = refused
        message = said.get("error", {}).get("message", "")
        check(f"{verb} --no-such-option", status == 2 and said["error"].get("code") == "invalid_request"
              and "--no-such-option" in message and lines[0] in message, said)


def answer(words, environment, changes=None):
    """The JSON object a command printed (empty when it printed none), and its status."""
    status, output, errors = run(words, environment, changes)
    try:
        return json.loads(output or errors), status
    except ValueError:
        return {"unreadable": output[:300] + errors[:300]}, status


def store_variables(root, environment):
    """A store's own variable wins when it is absolute; a relative one is passed over for
    the default, but a relative knowledge home is refused."""
    text = paragraph("Every store of the three programs is found from one home")
    check("the README says a relative store variable is passed over",
          "a relative one is passed over for the default" in text and "invalid_store_path" in text, text)
    default_log = os.path.join(environment["XDG_STATE_HOME"], "orvanel", "audit.jsonl")
    for value, expected in [("relative/audit.jsonl", default_log),
                            (root + "/elsewhere/audit.jsonl", root + "/elsewhere/audit.jsonl")]:
        said, status = answer([ENGINE, "doctor"], environment, {"ORVANEL_AUDIT_PATH": value})
        check(f"ORVANEL_AUDIT_PATH={value}: the audit log at {expected}",
              status == 0 and said.get("audit_path") == expected, said)
    said, status = answer([ENGINE, "memory", "status"], environment,
                          {"ORVANEL_KNOWLEDGE_HOME": "relative/knowledge"})
    check("a relative ORVANEL_KNOWLEDGE_HOME is refused",
          status != 0 and "invalid_store_path" in json.dumps(said), said)


def doctors_name_folders(environment):
    """`orvanel-engine doctor` names the engine's folders and `memory doctor` the store's."""
    text = paragraph("Every folder is made owner-only")
    check("the README says what each doctor names",
          "`orvanel-engine doctor` names the engine's data and log folders" in text
          and "`memory doctor` the knowledge store's" in text, text[-400:])
    data = os.path.join(environment["XDG_DATA_HOME"], "orvanel")
    logs = os.path.join(environment["XDG_STATE_HOME"], "orvanel")
    said, status = answer([ENGINE, "doctor"], environment)
    folders = said.get("folders", {})
    check("orvanel-engine doctor names the data and log folders",
          status == 0 and folders.get("data") == data and folders.get("logs") == logs, said)
    said, status = answer([ENGINE, "memory", "doctor"], environment)
    check("memory doctor names the knowledge store",
          status == 0 and said.get("store") == data + "/knowledge", said)


def sync_keygen_folder(root, environment):
    """`sync keygen` writes its key into an owner-only folder and refuses any other, as the
    README says."""
    text = paragraph("- `sync keygen` writes")
    check("the README says which folders sync keygen takes", "0700" in text and "0755" in text, text)
    for mode, holds in [(0o700, True), (0o755, False), (0o770, False)]:
        folder = os.path.join(root, f"keys-{mode:o}")
        os.mkdir(folder)
        os.chmod(folder, mode)
        status, output, errors = run([ENGINE, "sync", "keygen", folder + "/key"], environment)
        check(f"sync keygen in a folder of mode {mode:o}: {'written' if holds else 'refused'}",
              (status == 0) == holds and os.path.exists(folder + "/key") == holds,
              f"{status}: {output[:300]} {errors[:300]}")


def knowledge_commands(environment):
    """Every knowledge command the README lists answers its own usage."""
    text = paragraph("- Of the knowledge commands")
    listed = [words for words in quoted(text[:text.index(" answer;")]) if words != "memory"]
    status, usage, errors = run([ENGINE, "memory", "help"], environment)
    check("memory help", status == 0, errors[:300])
    for words in listed:
        check(f"memory help names {words}", re.search(r"\b" + re.escape(words) + r"\b", usage) is not None,
              usage[:300])


def app_help(root, environment):
    """`OrvanelCorvantis --help` prints its command-line modes; an option it does not know
    is refused with the same text; its trash mode does what the text says."""
    status, usage, errors = run([APP, "--help"], environment)
    check("OrvanelCorvantis --help", status == 0 and usage.startswith("Usage: OrvanelCorvantis"), errors)
    status, output, errors = run([APP, "--no-such-option"], environment)
    check("OrvanelCorvantis refuses an option it does not know, with its usage",
          status == 2 and errors == "OrvanelCorvantis: unknown option --no-such-option\n" + usage,
          f"{status}: {errors[:600]}")
    said = re.search(r"--trash-file PATH\n\s+(.*)\n", usage)
    check("the usage says what --trash-file does",
          said is not None and "one line of JSON" in said.group(1), usage)
    doomed = os.path.join(root, "doomed.txt")
    with open(doomed, "w") as out:
        out.write("x\n")
    status, output, errors = run([APP, "--trash-file", doomed], environment)
    lines = output.splitlines()
    check("--trash-file moves the file and prints one line of JSON",
          status == 0 and len(lines) == 1 and json.loads(lines[0]) is not None
          and not os.path.exists(doomed), f"{status}: {output[:300]} {errors[:300]}")


def main():
    with tempfile.TemporaryDirectory() as root:
        os.chmod(root, 0o700)
        environment = own_home(root)
        programs_in_build_bin()
        launcher_help(environment)
        app_help(root, environment)
        operations_answer(environment)
        knowledge_commands(environment)
        doctors_name_folders(environment)
        store_variables(root, environment)
        sync_keygen_folder(root, environment)
        service_reads(root, environment)
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
