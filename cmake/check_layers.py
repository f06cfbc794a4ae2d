#!/usr/bin/env python3
"""Fails when a source folder includes a header of a folder above it or beside it.

Usage: check_layers.py [--stamp FILE] [--complete PARENT] [--namespaces MODULE] ROOT LAYER...

Each LAYER is one folder under ROOT, or several joined with commas: folders of one layer
stand side by side and may not include each other. LAYERs are given lowest first. A file
may include headers of its own folder and of the layers listed before its own; an include
("folder/header.h", written from ROOT) of its own layer's other folders or of a later
layer is reported as FILE:LINE. Includes of folders not listed are not checked, nor are
the files of a folder's tests/ and testing/ subfolders. With --complete, every subfolder
of PARENT (under ROOT) but tests/ and testing/ must belong to a layer. On success the
stamp file, when given, is written, so a build can skip the check until a source changes.

With --namespaces, every file of a listed folder MODULE/F (its tests/ and testing/ too) names
its namespaces after where it lives: `orvanel::MODULE`, or `orvanel::MODULE::F` with F's '-'
read as '_', each with any deeper namespaces inside. Directly inside `orvanel::MODULE`, a file
may also open `testing`, a name of its own folder's (`F_testing`, `F_fixtures`), the name
of one of F's subfolders (`sim` for F/sim/), or a type's name (UpperCamelCase: the functions of
one type); any other lower-case name there reads as another folder and is reported, as is a
namespace outside `orvanel::MODULE`, apart from the shared `orvanel::test_support`. Anonymous
namespaces, and blocks that only declare types of elsewhere (`class X;`), are not checked.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
# Comments, string and character literals (raw strings first), so braces in them don't count.
NOISE = re.compile(r'R"([^(\s]*)\((?:.|\n)*?\)\1"|//[^\n]*|/\*(?:.|\n)*?\*/'
                   r'|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'')
NAMESPACE_TOKEN = re.compile(r'\bnamespace\s+((?:\w+\s*::\s*)*\w+)?\s*\{|[{}]')
FORWARD_DECLARATION = re.compile(r'^\s*(?:(?:class|struct|union|enum(?:\s+class)?)\s+\w+'
                                 r'(?:\s*:\s*[\w:]+)?\s*;\s*)*$')
SHARED_TEST_NAMESPACE = "orvanel::test_support"
SOURCE_SUFFIXES = (".h", ".cc", ".hpp", ".cpp")
EXEMPT = ("tests", "testing")


def folder_of(path, folders):
    """The listed folder that holds `path` (the longest match), or None."""
    best = None
    for folder in folders:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def violations(root, rank):
    found = []
    folders = sorted(rank)
    for folder in folders:
        for directory, subfolders, files in os.walk(os.path.join(root, folder)):
            subfolders[:] = sorted(s for s in subfolders if s not in EXEMPT)
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root)
                if folder_of(relative, folders) != folder:
                    continue  # a nested folder that is its own layer
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = folder_of(match.group(1), folders)
                        if target is None or target == folder:
                            continue
                        if rank[target] > rank[folder]:
                            found.append(f"{relative}:{number}: {folder} includes "
                                         f"{match.group(1)} of the higher layer {target}")
                        elif rank[target] == rank[folder]:
                            found.append(f"{relative}:{number}: {folder} includes "
                                         f"{match.group(1)} of {target}, beside it in its layer")
    return found


def unlayered(root, parent, rank):
    found = []
    for name in sorted(os.listdir(os.path.join(root, parent))):
        folder = os.path.join(parent, name)
        if os.path.isdir(os.path.join(root, folder)) and name not in EXEMPT and folder not in rank:
            found.append(f"{folder}: a folder of no layer")
    return found


def blank(match):
    """The text of `match` with everything but its line breaks blanked out."""
    return re.sub(r"[^\n]", " ", match.group(0))


def namespace_blocks(text):
    """Each named namespace block of a C++ text as (full name, line, body text)."""
    code = NOISE.sub(blank, text)
    stack = []  # per open brace: the full namespace name it opens, or None
    opened = []  # per open namespace brace: (name, line, start of body)
    blocks = []
    for token in NAMESPACE_TOKEN.finditer(code):
        if token.group(0) == "}":
            if stack and stack.pop() is not None:
                name, line, start = opened.pop()
                blocks.append((name, line, code[start:token.start()]))
            continue
        if token.group(0) == "{":
            stack.append(None)
            continue
        enclosing = next((name for name in reversed(stack) if name is not None), "")
        own = re.sub(r"\s+", "", token.group(1) or "")
        if not own:
            stack.append(None)  # anonymous: its contents keep the enclosing name
            continue
        name = f"{enclosing}::{own}" if enclosing else own
        stack.append(name)
        opened.append((name, code.count("\n", 0, token.start()) + 1, token.end()))
    return blocks


def namespace_fault(name, module, folder, subfolders, siblings):
    """Why `name`, opened by a file of `module`/`folder`, misnames it; None when it fits."""
    home = f"orvanel::{module}"
    if name == SHARED_TEST_NAMESPACE or (home + "::").startswith(name + "::"):
        return None
    if not name.startswith(home + "::"):
        return f"{name} lies outside {home}"
    inner = name[len(home) + 2:].split("::")[0]
    if (inner in (folder, "testing") or inner.startswith(folder + "_") or inner in subfolders
            or inner[:1].isupper()):
        return None
    named = next((s for s in siblings if inner == s or inner.startswith(s + "_")), None)
    if named:
        return f"{name} names the folder {module}/{named}, not its own {folder}"
    return f"{name} is neither {home} nor {home}::{folder}"


def misnamed(root, module, rank):
    """Files of MODULE's listed folders whose namespaces name another folder, as FILE:LINE."""
    found = []
    prefix = module.rstrip("/") + "/"
    module_name = module.rstrip("/").split("/")[-1].replace("-", "_")
    own = sorted({f[len(prefix):].split("/")[0] for f in rank if f.startswith(prefix)})
    siblings = [name.replace("-", "_") for name in own]
    for top in own:
        folder = top.replace("-", "_")
        others = [s for s in siblings if s != folder]
        below = {part.replace("-", "_")
                 for _, subfolders, _ in os.walk(os.path.join(root, prefix + top))
                 for part in subfolders if part not in EXEMPT}
        for directory, subfolders, files in os.walk(os.path.join(root, prefix + top)):
            subfolders.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as source:
                    blocks = namespace_blocks(source.read())
                for full, line, body in blocks:
                    if FORWARD_DECLARATION.match(body):
                        continue  # names types of elsewhere, declares nothing of its own
                    fault = namespace_fault(full, module_name, folder, below, others)
                    if fault:
                        found.append(f"{os.path.relpath(path, root)}:{line}: {fault}")
    return found


def main(arguments):
    stamp = None
    complete = None
    module = None
    while len(arguments) >= 2 and arguments[0] in ("--stamp", "--complete", "--namespaces"):
        if arguments[0] == "--stamp":
            stamp = arguments[1]
        elif arguments[0] == "--complete":
            complete = arguments[1].rstrip("/")
        else:
            module = arguments[1].rstrip("/")
        arguments = arguments[2:]
    if len(arguments) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root, layers = arguments[0], arguments[1:]
    rank = {}
    for index, layer in enumerate(layers):
        for folder in layer.split(","):
            rank[folder.rstrip("/")] = index
    for folder in rank:
        if not os.path.isdir(os.path.join(root, folder)):
            print(f"check_layers: no folder {folder} under {root}", file=sys.stderr)
            return 2
    found = violations(root, rank)
    if complete:
        found += unlayered(root, complete, rank)
    if module:
        found += misnamed(root, module, rank)
    for line in found:
        print(line, file=sys.stderr)
    if found:
        print(f"check_layers: {len(found)} layer violation(s); layers, lowest first: "
              + " < ".join(layers), file=sys.stderr)
        return 1
    if stamp:
        with open(stamp, "w") as out:
            out.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
