#!/usr/bin/python3
"""A GTK 3 window that counts the Escape presses it receives, as the application in front.

One window ("Orvanel Escape Counter") with a text entry that holds the focus. It prints one
line on standard output for each of these, until it is killed:

  ready         once the window is mapped and its entry has the focus
  escape <n>    an Escape press reached the window (the n-th one, repeats not counted)
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def main():
    window = Gtk.Window(title="Orvanel Escape Counter")
    window.set_default_size(400, 200)
    window.move(100, 300)
    entry = Gtk.Entry()
    window.add(entry)
    count = [0]
    down = [False]

    def pressed(_widget, event):
        if event.keyval != Gdk.KEY_Escape:
            return False
        if not down[0]:
            down[0] = True
            count[0] += 1
            say("escape %d" % count[0])
        return False

    def released(_widget, event):
        if event.keyval == Gdk.KEY_Escape:
            down[0] = False
        return False

    window.connect("key-press-event", pressed)
    window.connect("key-release-event", released)

    def focused():
        if window.is_active() and entry.has_focus():
            say("ready")
            return False
        window.present()
        return True

    window.connect("map-event", lambda *_: GLib.timeout_add(50, focused) and False)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
