#!/usr/bin/python3
"""Holds the keyboard as a window manager does while it runs a key binding.

It maps a small window, grabs the keyboard for it and prints "grabbed"; at the line "release"
on standard input it lets the keyboard go, prints "released" and ends.
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    window = Gtk.Window(title="keyboard grabber")
    window.set_default_size(50, 50)
    seat = Gdk.Display.get_default().get_default_seat()

    def grab(*_):
        status = seat.grab(window.get_window(), Gdk.SeatCapabilities.KEYBOARD, False, None, None, None)
        if status != Gdk.GrabStatus.SUCCESS:
            # Not viewable yet, or another grab: try again shortly.
            GLib.timeout_add(50, grab)
            return False
        print("grabbed", flush=True)
        return False

    def command(source, _condition):
        line = source.readline()
        if not line or line.strip() == "release":
            seat.ungrab()
            Gdk.Display.get_default().sync()
            print("released", flush=True)
            Gtk.main_quit()
            return False
        return True

    window.connect("map-event", grab)
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
