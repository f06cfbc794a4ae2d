#!/usr/bin/python3
"""A GTK 3 form for tests of what the real desktop backend makes of a toolkit's widgets.

One window ("Orvanel Form Window") with a label that names an entry ("Your name, please:",
the entry's mnemonic widget, so the entry has no name of its own and a LABELLED_BY
relation), a check box that is never shown ("Hidden Choice") and a button ("Form
Button"). It prints one line on standard output for each of these:

  pid <pid>        at start-up
  ready            once the window is mapped and focused
  clicked          the button was pressed
  entry <text>     the entry's text changed (its whole text)
  minimized        the window was minimized (after a line "minimize" on standard input)
  restored         the window was shown again (after a line "restore")

It ends when its standard input closes.
"""
import os
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def main():
    say("pid %d" % os.getpid())
    window = Gtk.Window(title="Orvanel Form Window")
    window.set_default_size(420, 240)
    window.connect("destroy", Gtk.main_quit)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
    window.add(box)
    label = Gtk.Label(label="Your name, please:")
    entry = Gtk.Entry()
    label.set_mnemonic_widget(entry)
    entry.connect("changed", lambda e: say("entry " + e.get_text()))
    hidden = Gtk.CheckButton(label="Hidden Choice")
    button = Gtk.Button(label="Form Button")
    button.connect("clicked", lambda b: say("clicked"))
    for widget in (label, entry, hidden, button):
        box.pack_start(widget, False, False, 0)
    window.show_all()
    hidden.hide()

    def announce():
        if not window.is_active():
            return True
        say("ready")
        return False

    def mapped(*_):
        window.present()
        entry.grab_focus()
        GLib.timeout_add(50, announce)
        return False

    window.connect("map-event", mapped)

    def state_changed(_window, event):
        if event.changed_mask & Gdk.WindowState.ICONIFIED:
            iconified = event.new_window_state & Gdk.WindowState.ICONIFIED
            say("minimized" if iconified else "restored")
        return False

    window.connect("window-state-event", state_changed)

    def closed(source, condition):
        command = sys.stdin.readline()
        if not command:
            Gtk.main_quit()
            return False
        if command.strip() == "minimize":
            window.iconify()
        elif command.strip() == "restore":
            window.deiconify()
            window.present()
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, closed)
    Gtk.main()


if __name__ == "__main__":
    main()
