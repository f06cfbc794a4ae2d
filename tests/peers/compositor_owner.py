#!/usr/bin/python3
"""Stands in for a compositing manager: owns the _NET_WM_CM_S0 selection and nothing else.

It prints "ready" once it owns the selection and holds it until it is killed; programs
on the display then believe a compositor shows screen 0. It composites nothing.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def main():
    # The owner must be a realized window; it is never mapped.
    window = Gtk.Invisible()
    window.realize()
    atom = Gdk.Atom.intern("_NET_WM_CM_S0", False)
    if not Gtk.selection_owner_set(window, atom, Gdk.CURRENT_TIME):
        sys.stderr.write("could not own _NET_WM_CM_S0\n")
        return 1
    sys.stdout.write("ready\n")
    sys.stdout.flush()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
