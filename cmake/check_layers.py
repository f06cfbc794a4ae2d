#!/usr/bin/env python3
"""Fails when a source folder includes a header of a folder above it.

Usage: check_layers.py [--stamp FILE] ROOT FOLDER...

The FOLDERs are paths under ROOT, lowest layer first. A file in a folder may include
headers of its own folder and of the folders listed before it; an include
("folder/header.h", written from ROOT) of a folder listed after it is an upward include
and is reported as FILE:LINE. Includes of folders not in the list are not checked, nor are
the files of a folder's tests/ subfolder. On success the stamp file, when given, is
written, so a build can skip the check until a source changes.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".cc", ".hpp", ".cpp")


def layer_of(path, folders):
    """The index of the folder that holds `path` (the longest match), or None."""
    best = None
    for index, folder in enumerate(folders):
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(folders[best]):
                best = index
    return best


def violations(root, folders):
    found = []
    for index, folder in enumerate(folders):
        for directory, subfolders, files in os.walk(os.path.join(root, folder)):
            subfolders[:] = sorted(s for s in subfolders if s != "tests")
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root)
                if layer_of(relative, folders) != index:
                    continue  # a nested folder that is its own layer
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = layer_of(match.group(1), folders)
                        if target is not None and target > index:
                            found.append(f"{relative}:{number}: {folder} includes "
                                         f"{match.group(1)} of the higher layer {folders[target]}")
    return found


def main(arguments):
    stamp = None
    if len(arguments) >= 2 and arguments[0] == "--stamp":
        stamp, arguments = arguments[1], arguments[2:]
    if len(arguments) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root, folders = arguments[0], [f.rstrip("/") for f in arguments[1:]]
    for folder in folders:
        if not os.path.isdir(os.path.join(root, folder)):
            print(f"check_layers: no folder {folder} under {root}", file=sys.stderr)
            return 2
    found = violations(root, folders)
    for line in found:
        print(line, file=sys.stderr)
    if found:
        print(f"check_layers: {len(found)} upward include(s); layers, lowest first: "
              + " < ".join(folders), file=sys.stderr)
        return 1
    if stamp:
        with open(stamp, "w") as out:
            out.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
