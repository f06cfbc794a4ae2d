#!/usr/bin/env python3
"""Fails when a source folder includes a header of a folder above it or beside it.

Usage: check_layers.py [--stamp FILE] [--complete PARENT] [--namespaces MODULE]
                       [--ceiling FOLDER:TOP]... ROOT LAYER...
       check_layers.py [--stamp FILE] --uses ROOT FOLDER=USED,USED... ...

Each LAYER is one folder under ROOT, or several joined with commas: folders of one layer
stand side by side and may not include each other. LAYERs are given lowest first. A file
may include headers of its own folder and of the layers listed before its own; an include
of its own layer's other folders or of a later layer is reported as FILE:LINE. Every form
of include is read as the compiler finds its header: "folder/header.h" and <folder/header.h>
from ROOT, and a quoted one beside the including file first ("../x.h", "x.h"). Includes
of folders not listed are not checked, nor are the files of a folder's tests/ and testing/
subfolders. Inside a listed folder the files may not include each other in a loop, a
header and its source counting as one (a.cc includes b.h, b.cc includes a.h); each loop is
reported at the include that opens it. With
--complete, every subfolder of PARENT (under ROOT) but tests/ and testing/ must belong to a
layer, and PARENT holds no source file of its own (a file there is in no layer) unless
PARENT is a layer itself, the lowest for the files at its top. With --ceiling FOLDER:TOP, FOLDER
may include nothing of the layers above TOP's, however far below its own layer they are.
On success the stamp file, when given, is written, so a build can skip the check until a
source changes.

With --uses, each argument names a folder and, after '=', the folders it may include (none
when the list is empty): an include (in any form, as above) of another listed folder that is
not in its list is reported as FILE:LINE. Every file under a listed folder is checked, its
tests/ and testing/ too, and every folder directly under ROOT with a CMakeLists.txt must be
listed.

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

# An include in either form: "header" (group 1) or <header> (group 2).
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
# Comments, string and character literals (raw strings first), so braces in them don't count.
NOISE = re.compile(r'R"([^(\s]*)\((?:.|\n)*?\)\1"|//[^\n]*|/\*(?:.|\n)*?\*/'
                   r'|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'')
NAMESPACE_TOKEN = re.compile(r'\bnamespace\s+((?:\w+\s*::\s*)*\w+)?\s*\{|[{}]')
FORWARD_DECLARATION = re.compile(r'^\s*(?:(?:class|struct|union|enum(?:\s+class)?)\s+\w+'
                                 r'(?:\s*:\s*[\w:]+)?\s*;\s*)*$')
SHARED_TEST_NAMESPACE = "orvanel::test_support"
SOURCE_SUFFIXES = (".h", ".cc", ".hpp", ".cpp", ".c")
EXEMPT = ("tests", "testing")


def folder_of(path, folders):
    """The listed folder that holds `path` (the longest match), or None."""
    best = None
    for folder in folders:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def resolved_include(root, relative, match):
    """The path from ROOT of the header an include names, as the compiler finds it: a quoted
    header beside the including file first (always so for one written "./" or "../"), else
    as written from ROOT, which is also where an angle-bracketed one is read."""
    quoted, angled = match.group(1), match.group(2)
    written = quoted if quoted is not None else angled
    if quoted is not None:
        beside = os.path.normpath(os.path.join(os.path.dirname(relative), written))
        if written.startswith(("./", "../")) or os.path.isfile(os.path.join(root, beside)):
            return beside
    return os.path.normpath(written)


def shown_include(match, header):
    """The header as the report names it: its path from ROOT, and how it was written when
    that was another way."""
    written = f'"{match.group(1)}"' if match.group(1) is not None else f"<{match.group(2)}>"
    return header if written == f'"{header}"' else f"{header} (written {written})"


def folder_files(root, folder, folders, exempt):
    """Each source file of `folder` (not of a nested listed folder) as (path from ROOT, text)."""
    for directory, subfolders, files in os.walk(os.path.join(root, folder)):
        subfolders[:] = sorted(s for s in subfolders if s not in exempt)
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, root)
            if folder_of(relative, folders) != folder:
                continue  # a nested folder that is its own layer
            with open(path, encoding="utf-8", errors="replace") as source:
                yield relative, source.read()


def file_includes(root, relative, text):
    """Each include of a file as (line, header from ROOT, header as the report names it)."""
    if "include" not in text:
        return
    for number, line in enumerate(text.split("\n"), 1):
        match = INCLUDE.match(line)
        if match:
            header = resolved_include(root, relative, match)
            yield number, header, shown_include(match, header)


def includes(root, folder, folders, exempt):
    """Each include of a listed folder by a file of `folder` (not of a nested listed folder)
    as (file, line, header, folder of the header)."""
    found = []
    for relative, text in folder_files(root, folder, folders, exempt):
        for number, header, shown in file_includes(root, relative, text):
            target = folder_of(header, folders)
            if target is not None and target != folder:
                found.append((relative, number, shown, target))
    return found


def unit_of(path):
    """The concept a file holds: its path without the suffix, so x.h and x.cc are one."""
    return os.path.splitext(path)[0]


def strongly_connected(graph):
    """The strongly connected sets of `graph` (node -> sorted successors), Tarjan's way."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(graph[start]))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for successor in successors:
                if successor not in index:
                    index[successor] = low[successor] = len(index)
                    stack.append(successor)
                    on_stack.add(successor)
                    work.append((successor, iter(graph[successor])))
                    advanced = True
                    break
                if successor in on_stack:
                    low[node] = min(low[node], index[successor])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                members = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    members.append(member)
                    if member == node:
                        break
                found.append(sorted(members))
    return found


def shortest_loop(graph, start, members):
    """The shortest path from `start` back to itself through `members`, as a list of nodes."""
    came_from = {}
    frontier = [start]
    while frontier:
        following = []
        for node in frontier:
            for successor in graph[node]:
                if successor not in members or successor in came_from:
                    continue
                came_from[successor] = node
                if successor == start:
                    path = [start]
                    while path[-1] != start or len(path) == 1:
                        path.append(came_from[path[-1]])
                    return list(reversed(path))
                following.append(successor)
        frontier = following
    return [start, start]


def loops(root, folders, exempt):
    """Each loop of includes among the files of one of the listed `folders`, by concept (a
    header and its source are one), reported at the include that opens it."""
    found = []
    for folder in folders:
        files = dict(folder_files(root, folder, folders, exempt))
        graph = {unit_of(path): set() for path in files}
        where = {}
        for relative, text in files.items():
            for number, header, _ in file_includes(root, relative, text):
                if unit_of(header) not in graph or unit_of(header) == unit_of(relative):
                    continue
                edge = (unit_of(relative), unit_of(header))
                graph[edge[0]].add(edge[1])
                where.setdefault(edge, f"{relative}:{number}")
        graph = {node: sorted(successors) for node, successors in graph.items()}
        for members in strongly_connected(graph):
            if len(members) < 2:
                continue
            loop = shortest_loop(graph, members[0], set(members))
            found.append(f"{where[(loop[0], loop[1])]}: a loop of includes in {folder}: "
                         + " -> ".join(loop))
    return found


def violations(root, rank, ceilings):
    found = []
    folders = sorted(rank)
    for folder in folders:
        for relative, number, header, target in includes(root, folder, folders, EXEMPT):
            if rank[target] > rank[folder]:
                found.append(f"{relative}:{number}: {folder} includes "
                             f"{header} of the higher layer {target}")
            elif rank[target] == rank[folder]:
                found.append(f"{relative}:{number}: {folder} includes "
                             f"{header} of {target}, beside it in its layer")
            elif folder in ceilings and rank[target] > rank[ceilings[folder]]:
                found.append(f"{relative}:{number}: {folder} includes {header} of "
                             f"{target}, above {ceilings[folder]}, which it may not pass")
    return found


def unused(root, uses):
    """Includes across the folders of `uses` (folder -> folders it may include) that its
    rows do not allow, and folders of ROOT with sources that have no row."""
    found = []
    folders = sorted(uses)
    for folder in folders:
        for relative, number, header, target in includes(root, folder, folders, ()):
            if target not in uses[folder]:
                allowed = ", ".join(uses[folder]) or "nothing of the others"
                found.append(f"{relative}:{number}: {folder} includes {header} of {target}; "
                             f"{folder} may include {allowed}")
    for name in sorted(os.listdir(root)):
        if name not in uses and os.path.isfile(os.path.join(root, name, "CMakeLists.txt")):
            found.append(f"{name}: a folder the build adds, with no row of what it may include")
    return found


def unlayered(root, parent, rank):
    found = []
    for name in sorted(os.listdir(os.path.join(root, parent))):
        folder = os.path.join(parent, name)
        if os.path.isdir(os.path.join(root, folder)) and name not in EXEMPT and folder not in rank:
            found.append(f"{folder}: a folder of no layer")
        elif (name.endswith(SOURCE_SUFFIXES) and parent not in rank
              and os.path.isfile(os.path.join(root, folder))):
            found.append(f"{folder}: a file of no layer (each source lives in a layer's folder)")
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


def report(found, summary, stamp):
    for line in found:
        print(line, file=sys.stderr)
    if found:
        print(f"check_layers: {len(found)} {summary}", file=sys.stderr)
        return 1
    if stamp:
        with open(stamp, "w") as out:
            out.write("ok\n")
    return 0


def unknown_folder(root, folders, known, unknown_reason):
    """Says, and answers True, when one of `folders` is not in `known` or not under ROOT."""
    for folder in folders:
        if folder not in known:
            print(f"check_layers: {folder} {unknown_reason}", file=sys.stderr)
            return True
        if not os.path.isdir(os.path.join(root, folder)):
            print(f"check_layers: no folder {folder} under {root}", file=sys.stderr)
            return True
    return False


def check_uses(root, rows, stamp):
    uses = {}
    for row in rows:
        folder, _, used = row.partition("=")
        uses[folder.rstrip("/")] = [u.rstrip("/") for u in used.split(",") if u]
    named = list(uses) + [u for used in uses.values() for u in used]
    if unknown_folder(root, named, uses, "may be included but has no row"):
        return 2
    order = "; ".join(f"{f} -> {', '.join(u) or '(nothing)'}" for f, u in uses.items())
    return report(unused(root, uses), f"include(s) across modules; each may include: {order}",
                  stamp)


def main(arguments):
    stamp = None
    complete = None
    module = None
    ceilings = {}
    uses = False
    options = ("--stamp", "--complete", "--namespaces", "--ceiling", "--uses")
    while arguments and arguments[0] in options:
        if arguments[0] == "--uses":
            uses = True
            arguments = arguments[1:]
            continue
        if len(arguments) < 2:
            break
        if arguments[0] == "--stamp":
            stamp = arguments[1]
        elif arguments[0] == "--complete":
            complete = arguments[1].rstrip("/")
        elif arguments[0] == "--ceiling":
            folder, _, top = arguments[1].partition(":")
            ceilings[folder.rstrip("/")] = top.rstrip("/")
        else:
            module = arguments[1].rstrip("/")
        arguments = arguments[2:]
    if len(arguments) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root, layers = arguments[0], arguments[1:]
    if uses:
        return check_uses(root, layers, stamp)
    rank = {}
    for index, layer in enumerate(layers):
        for folder in layer.split(","):
            rank[folder.rstrip("/")] = index
    if unknown_folder(root, list(rank) + list(ceilings) + list(ceilings.values()), rank, "is in no layer"):
        return 2
    found = violations(root, rank, ceilings)
    found += loops(root, sorted(rank), EXEMPT)
    if complete:
        found += unlayered(root, complete, rank)
    if module:
        found += misnamed(root, module, rank)
    return report(found, "layer violation(s); layers, lowest first: " + " < ".join(layers),
                  stamp)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
