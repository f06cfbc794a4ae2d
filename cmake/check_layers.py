#!/usr/bin/env python3
"""Fails when a source folder includes a header of a folder above it or beside it.

Usage: check_layers.py [--stamp FILE] [--complete PARENT] ROOT LAYER...

Each LAYER is one folder under ROOT, or several joined with commas: folders of one layer
stand side by side and may not include each other. LAYERs are given lowest first. A file
may include headers of its own folder and of the layers listed before its own; an include
("folder/header.h", written from ROOT) of its own layer's other folders or of a later
layer is reported as FILE:LINE. Includes of folders not listed are not checked, nor are
the files of a folder's tests/ and testing/ subfolders. With --complete, every subfolder
of PARENT (under ROOT) but tests/ and testing/ must belong to a layer. On success the
stamp file, when given, is written, so a build can skip the check until a source changes.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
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


def main(arguments):
    stamp = None
    complete = None
    while len(arguments) >= 2 and arguments[0] in ("--stamp", "--complete"):
        if arguments[0] == "--stamp":
            stamp = arguments[1]
        else:
            complete = arguments[1].rstrip("/")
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
