#!/usr/bin/python3
"""A window filling the screen in one known colour, for tests of what lies above it.

  click_backdrop.py [RRGGBB]   (the colour; #00C000 unless given)

It prints "ready" once mapped, then "press <x> <y>" (screen coordinates) for every mouse
button that goes down on it, until it is killed.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

# The colour, also checked by the tests: #00C000 unless the command line names another.
COLOR = (0.0, 192 / 255, 0.0)
if len(sys.argv) > 1:
    COLOR = tuple(int(sys.argv[1][i:i + 2], 16) / 255 for i in (0, 2, 4))


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def main():
    window = Gtk.Window(title="Orvanel Click Backdrop")
    window.set_decorated(False)
    # A desktop window: the window manager keeps it below every other window.
    window.set_type_hint(Gdk.WindowTypeHint.DESKTOP)
    screen = window.get_screen()
    window.move(0, 0)
    window.set_default_size(screen.get_width(), screen.get_height())
    area = Gtk.DrawingArea()
    area.add_events(Gdk.EventMask.BUTTON_PRESS_MASK)
    area.connect("draw", lambda widget, cr: (cr.set_source_rgb(*COLOR), cr.paint()))
    area.connect("button-press-event", lambda widget, event: say("press %d %d" % (event.x_root, event.y_root)))
    window.add(area)
    window.connect("map-event", lambda *args: say("ready"))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
