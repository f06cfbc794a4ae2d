#!/usr/bin/python3
"""A GTK 3 application that takes the keyboard away, as a desktop's password prompt does, for
tests of where typed keys go.

One window ("Orvanel Prompt Owner") with an entry labelled "Full name". On a command it
opens a modal dialog ("Choose password for new keyring") with a password entry and grabs
the keyboard for it (a seat grab, as gcr's prompter does). It prints one line on standard
output for each of these:

  pid <pid>           at start-up
  ready               once the window is mapped and its entry holds the focus
  entry <text>        the entry's text changed (its whole text)
  password <text>     the prompt's password entry changed (its whole text)
  prompt armed        the prompt of prompt-at is mapped, the entry still focused
  prompt grabbed      the prompt is shown and holds the keyboard
  prompt failed <n>   the grab was refused (the Gdk.GrabStatus value)
  prompt closed       the prompt is gone and the keyboard given back
  covering            the window covers the whole screen and is the active one
  active <n>          the window is the active one again, its entry focused (the n-th time)

Commands, one a line on standard input:

  prompt <ms>         opens the prompt after <ms> milliseconds
  prompt-at <n>       maps the prompt at once, without the focus, and says "prompt armed";
                      the key that brings the entry to <n> characters then grabs the
                      keyboard for it before anything else happens, and only then is the
                      prompt shown in front and focused. This prompt talks to the X server
                      on a connection of its own, so that "entry" and "password" each
                      count the keys X sent to that window, before and after the grab
  close               closes the prompt
  cover               maximizes the window over every other one and makes it active
  present             makes the window the active one and focuses its entry

It ends when its standard input closes.
"""
import os
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def main():
    say("pid %d" % os.getpid())
    window = Gtk.Window(title="Orvanel Prompt Owner")
    window.set_default_size(420, 200)
    window.connect("destroy", Gtk.main_quit)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
    window.add(box)
    label = Gtk.Label(label="Full name")
    entry = Gtk.Entry()
    label.set_mnemonic_widget(entry)
    box.pack_start(label, False, False, 0)
    box.pack_start(entry, False, False, 0)
    state = {"dialog": None, "at": None, "presented": 0}

    def open_prompt():
        if state["dialog"] is not None:
            return False
        dialog = Gtk.Dialog(title="Choose password for new keyring", transient_for=window,
                            modal=True)
        password = Gtk.Entry()
        password.set_visibility(False)
        password.connect("changed", lambda e: say("password " + e.get_text()))
        dialog.get_content_area().pack_start(password, False, False, 0)
        state["dialog"] = dialog

        def mapped(*_):
            seat = dialog.get_display().get_default_seat()
            status = seat.grab(dialog.get_window(), Gdk.SeatCapabilities.KEYBOARD, True,
                               None, None, None, None)
            if status == Gdk.GrabStatus.SUCCESS:
                password.grab_focus()
                say("prompt grabbed")
            else:
                say("prompt failed %d" % int(status))
            return False

        dialog.connect("map-event", mapped)
        dialog.show_all()
        return False

    def arm_prompt(at):
        # A window of its own, mapped now but not focusable, so that the grab can be taken
        # on it in the same step as the key that triggers it. It lives on a connection of
        # its own to the X server: GDK reports every key event it reads after its grab
        # against the grab window, also those that X had sent to the entry's window before
        # the grab began, so keys on one connection would be counted where GTK dispatches
        # them, not where X routed them. On two connections each window gets exactly the
        # keys X sent it.
        if state["dialog"] is not None:
            return
        own = Gdk.Display.open(window.get_display().get_name())
        if own is None:
            say("prompt failed no connection")
            return
        prompt = Gtk.Window(title="Choose password for new keyring")
        prompt.set_screen(own.get_default_screen())
        prompt.set_accept_focus(False)
        prompt.set_focus_on_map(False)
        prompt.set_default_size(260, 60)
        password = Gtk.Entry()
        password.set_visibility(False)
        password.connect("changed", lambda e: say("password " + e.get_text()))
        prompt.add(password)
        password.grab_focus()
        state["dialog"] = prompt

        def mapped(*_):
            def armed():
                if not window.is_active():
                    window.present_with_time(Gdk.CURRENT_TIME)
                    return True
                entry.grab_focus()
                state["at"] = at
                say("prompt armed")
                return False
            GLib.timeout_add(50, armed)
            return False

        prompt.connect("map-event", mapped)
        prompt.show_all()

    def grab_armed_prompt():
        # Inside the handler of the key that triggers it: the grab is taken (a round trip)
        # before this key's handling ends, and the prompt is brought forward after.
        # Whoever looks for a grab holds the keyboard for a moment (the engine does before
        # every key): a refused grab is asked for again at once, as prompts do, for a
        # bounded time.
        prompt = state["dialog"]
        seat = prompt.get_display().get_default_seat()
        until = time.monotonic() + 5
        while True:
            status = seat.grab(prompt.get_window(), Gdk.SeatCapabilities.KEYBOARD, False,
                               None, None, None, None)
            if status != Gdk.GrabStatus.ALREADY_GRABBED or time.monotonic() > until:
                break
        if status != Gdk.GrabStatus.SUCCESS:
            say("prompt failed %d" % int(status))
            return
        prompt.set_accept_focus(True)
        prompt.present_with_time(Gdk.CURRENT_TIME)
        say("prompt grabbed")

    def changed(e):
        text = e.get_text()
        say("entry " + text)
        if state["at"] is not None and len(text) >= state["at"]:
            state["at"] = None
            grab_armed_prompt()

    entry.connect("changed", changed)
    window.show_all()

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

    def covering():
        if not window.is_active():
            window.present()
            return True
        say("covering")
        return False

    def command(source, condition):
        line = sys.stdin.readline()
        if not line:
            Gtk.main_quit()
            return False
        words = line.split()
        if words[:1] == ["prompt"] and len(words) == 2:
            GLib.timeout_add(int(words[1]), open_prompt)
        elif words[:1] == ["prompt-at"] and len(words) == 2:
            arm_prompt(int(words[1]))
        elif words == ["close"] and state["dialog"] is not None:
            dialog = state["dialog"]
            state["dialog"] = None
            dialog.get_display().get_default_seat().ungrab()
            dialog.destroy()
            say("prompt closed")
        elif words == ["present"]:
            def presented():
                if not window.is_active():
                    window.present_with_time(Gdk.CURRENT_TIME)
                    return True
                entry.grab_focus()
                state["presented"] += 1
                say("active %d" % state["presented"])
                return False
            window.present_with_time(Gdk.CURRENT_TIME)
            GLib.timeout_add(50, presented)
        elif words == ["cover"]:
            window.set_keep_above(True)
            window.maximize()
            window.present()
            GLib.timeout_add(50, covering)
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    Gtk.main()


if __name__ == "__main__":
    main()
