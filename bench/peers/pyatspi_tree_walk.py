#!/usr/bin/python3
"""The comparison peer of bench/desktop_tree: walks one application's accessibility tree with
pyatspi, reading the role, name, extents and actions of every node, as an accessibility client
written in Python would. Prints the number of nodes read.

    pyatspi_tree_walk.py PID
"""
import sys

import pyatspi


def walk(node, depth=0):
    count = 1
    node.getRole()
    node.name
    try:
        node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except NotImplementedError:
        pass
    try:
        action = node.queryAction()
        for i in range(action.nActions):
            action.getName(i)
    except NotImplementedError:
        pass
    if depth < 64:
        for child in node:
            if child is not None:
                count += walk(child, depth + 1)
    return count


def main():
    pid = int(sys.argv[1])
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            print(walk(app))
            return
    sys.exit("no application with pid %d" % pid)


if __name__ == "__main__":
    main()
