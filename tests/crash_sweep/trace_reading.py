"""Reads the log `strace -f -y` writes into the file system calls of a run, in order, and
follows each file through its renames to say when it was written, synced and published.

A call is one `Call`: the process, the call's name, the paths it acts on (descriptor paths
from -y, names resolved against their folder descriptor) and whether it succeeded. Calls
that another thread interrupted ("<unfinished ...>" and "<... resumed>") are joined first.
"""
import ast
import collections
import os
import re

Call = collections.namedtuple("Call", "index pid name paths flags ok")

_LINE = re.compile(r"^(\d+)\s+(.*)$")
_STARTED = re.compile(r"^([a-z0-9_]+)\((.*)$", re.S)
_RESUMED = re.compile(r"^<\.\.\. ([a-z0-9_]+) resumed>(.*)$", re.S)
_UNFINISHED = " <unfinished ...>"
# The end of a finished call: ") = 3</path>", ") = 0", ") = -1 ENOENT (No such file ...)".
_RETURN = re.compile(r"\)\s+=\s+(-?\d+|\?)(?:<(.*)>)?(?:\s.*)?$", re.S)
# One argument: a quoted string (with C escapes), a descriptor with its path (-y writes a
# ">" inside a path as "\76"), or anything up to the next comma.
_ARGUMENT = re.compile(
    r'\s*("(?:[^"\\]|\\.)*"(?:\.\.\.)?|(?:-?\d+|AT_FDCWD)<[^>]*>|[^,]*)\s*(?:,|$)', re.S)
_DESCRIPTOR = re.compile(r"^(?:-?\d+|AT_FDCWD)<([^>]*)>$", re.S)

SYNCS = ("fsync", "fdatasync")
WRITES = ("write", "pwrite64", "pwritev", "pwritev2", "writev")
RENAMES = ("rename", "renameat", "renameat2")
REMOVALS = ("unlink", "unlinkat")
OPENS = ("open", "openat", "creat")


def _unescape(text):
    """strace prints names as C strings with \\n, \\" and \\xNN escapes; a path from -y
    may end in " (deleted)"."""
    if text.endswith(" (deleted)"):
        text = text[:-len(" (deleted)")]
    try:
        return ast.literal_eval('b"' + re.sub(r'(?<!\\)"', r'\\"', text) + '"') \
            .decode("utf-8", "surrogateescape")
    except (SyntaxError, ValueError):
        return text


def _arguments(text):
    """The top-level arguments of a call's argument text (strings kept whole)."""
    found = []
    position = 0
    while position < len(text):
        match = _ARGUMENT.match(text, position)
        if not match or match.end() == position:
            break
        found.append(match.group(1).strip())
        position = match.end()
    return found


def _string(argument):
    if argument.startswith('"'):
        return _unescape(argument[1:argument.rindex('"')])
    return None


def _descriptor_path(argument):
    match = _DESCRIPTOR.match(argument)
    return _unescape(match.group(1)) if match else None


def _resolve(folder, name, cwd):
    if name is None:
        return None
    if name.startswith("/"):
        return os.path.normpath(name)
    base = folder if folder is not None else cwd
    return os.path.normpath(os.path.join(base, name))


def joined_lines(lines):
    """(pid, text) of each whole call: interrupted calls joined with their resumption;
    signals, exits and other notes left out."""
    pending = {}
    for raw in lines:
        match = _LINE.match(raw.rstrip("\n"))
        if not match:
            continue
        pid, text = int(match.group(1)), match.group(2)
        if text.endswith(_UNFINISHED):
            pending[pid] = text[:-len(_UNFINISHED)]
            continue
        resumed = _RESUMED.match(text)
        if resumed:
            start = pending.pop(pid, None)
            if start is None:
                continue
            text = start + resumed.group(2)
        if text.startswith(("---", "+++")) or not _STARTED.match(text):
            continue
        yield pid, text


def calls(lines, cwd="/"):
    """The calls of a trace, in the order strace logged them. Relative names without a
    folder descriptor are resolved against cwd, the traced command's working folder."""
    found = []
    for pid, text in joined_lines(lines):
        started = _STARTED.match(text)
        name, rest = started.group(1), started.group(2)
        ended = _RETURN.search(rest)
        if not ended:
            continue
        result, returned_path = ended.group(1), ended.group(2)
        arguments = _arguments(rest[:ended.start()])
        ok = result != "?" and not result.startswith("-")
        paths = ()
        flags = ""
        if name in SYNCS or name in WRITES:
            paths = (_descriptor_path(arguments[0]) if arguments else None,)
        elif name == "rename" and len(arguments) >= 2:
            paths = (_resolve(None, _string(arguments[0]), cwd),
                     _resolve(None, _string(arguments[1]), cwd))
        elif name in ("renameat", "renameat2") and len(arguments) >= 4:
            paths = (_resolve(_descriptor_path(arguments[0]), _string(arguments[1]), cwd),
                     _resolve(_descriptor_path(arguments[2]), _string(arguments[3]), cwd))
            flags = arguments[4] if len(arguments) > 4 else ""
        elif name == "unlink" and arguments:
            paths = (_resolve(None, _string(arguments[0]), cwd),)
        elif name == "unlinkat" and len(arguments) >= 2:
            paths = (_resolve(_descriptor_path(arguments[0]), _string(arguments[1]), cwd),)
            flags = arguments[2] if len(arguments) > 2 else ""
        elif name in OPENS:
            named = arguments[1] if name == "openat" else arguments[0] if arguments else ""
            folder = _descriptor_path(arguments[0]) if name == "openat" else None
            opened = _unescape(returned_path) if returned_path else \
                _resolve(folder, _string(named), cwd)
            paths = (opened,)
            flags = arguments[2] if name == "openat" and len(arguments) > 2 else \
                arguments[1] if len(arguments) > 1 else ""
        else:
            continue
        if any(path is None for path in paths):
            continue
        found.append(Call(len(found), pid, name, paths, flags, ok))
    return found


class FileHistory:
    """What happened to one file, under the names it had: each entry is (index, what, name)."""

    def __init__(self):
        self.events = []
        self.names = []

    def last(self, what, before=None):
        indices = [i for i, kind, _ in self.events if kind == what and (before is None or i < before)]
        return indices[-1] if indices else None


class Timeline:
    """Every file the calls touched, followed through renames (a renamed folder carries the
    files below it), with the syncs each folder received."""

    def __init__(self, trace):
        self.files = {}  # current name -> FileHistory
        self.renames = []  # (index, from, to, {former name: history} of what moved)
        self.folder_syncs = collections.defaultdict(list)  # path -> [index]
        self.created = []  # (index, name, history) of exclusive creations
        self.gone = []  # histories of removed files
        for call in trace:
            if call.ok:
                self._apply(call)

    def history(self, name):
        if name not in self.files:
            self.files[name] = FileHistory()
            self.files[name].names.append(name)
        return self.files[name]

    def _apply(self, call):
        if call.name in WRITES:
            self.history(call.paths[0]).events.append((call.index, "write", call.paths[0]))
        elif call.name in SYNCS:
            path = call.paths[0]
            self.folder_syncs[path].append(call.index)
            if path in self.files:
                self.files[path].events.append((call.index, "sync", path))
        elif call.name in OPENS:
            if "O_CREAT" in call.flags and "O_EXCL" in call.flags:
                history = FileHistory()
                history.names.append(call.paths[0])
                history.events.append((call.index, "create", call.paths[0]))
                self.files[call.paths[0]] = history
                self.created.append((call.index, call.paths[0], history))
        elif call.name in RENAMES:
            source, target = call.paths
            moved = {name: history for name, history in self.files.items()
                     if name == source or name.startswith(source + "/")}
            replaced = self.files.pop(target, None)
            if replaced is not None:
                self.gone.append(replaced)
            for name, history in moved.items():
                del self.files[name]
                new_name = target + name[len(source):]
                history.names.append(new_name)
                history.events.append((call.index, "rename", new_name))
                self.files[new_name] = history
            self.renames.append((call.index, source, target, moved))
        elif call.name in REMOVALS:
            history = self.files.pop(call.paths[0], None)
            if history is not None:
                self.gone.append(history)

    def folder_synced_after(self, folder, index):
        return any(i > index for i in self.folder_syncs.get(folder, ()))


def read(path, cwd="/"):
    with open(path, encoding="utf-8", errors="surrogateescape") as lines:
        return calls(lines, cwd)
