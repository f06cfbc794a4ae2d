#!/usr/bin/python3
"""A small GTK 3 application for tests of the real desktop backend.

It shows one window ("Orvanel Test Window") with a menu bar, a label with known text, a
text entry, a button, a check box, a combo box, a list of rows and a red painted area,
and prints one line on standard output for everything it is told or receives:

  pid <pid>                at start-up
  ready                    once the window is mapped and focused
  clicked                  the button was pressed
  toggled <0|1>            the check box changed
  changed <text>           the combo box changed
  entry <text>             the entry's text changed (its whole text)
  activated <row>          a list row was activated (double click or Return)
  selected <row|none>      the list's selected row changed
  pressed <button>         a mouse button went down on the button (1 left, 3 right)
  scrolled <up|down|left|right>  a wheel click reached the list
  menu activated <label>   a menu item was activated
  focused <entry|button>   after a focus command
  opened <second|dialog|chooser|picker>  after an open command
  closed <second|menu>     after a close command
  dialog response <n>      the dialog, file chooser or picker was answered (-5 OK, -6 cancel)
  chosen <path>            the file chooser's or picker's choice when it was accepted
  chooser name <name>      the file chooser's selection changed; <name> is its name field
  grid <n>                 after a grid command
  paint <x> <y> <w> <h>    after a where command: the red area in screen coordinates

Commands, one per line on standard input: "focus entry", "focus button", "open second",
"open dialog", "open chooser [FOLDER]" (a file chooser that saves, in FOLDER when given),
"open picker [FOLDER]" (a file chooser that opens an existing file), "close second", "close menu", "where paint", "clear entry", "grid N" (replaces the window's content by N widgets, half buttons, half
entries) and "quit".
"""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

LABEL_TEXT = "Quartz harbor 4711"
PAINT_RGB = (1.0, 0.0, 0.0)


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class TestApp:
    def __init__(self):
        self.window = Gtk.Window(title="Orvanel Test Window")
        self.window.set_default_size(640, 480)
        self.window.move(120, 90)
        self.window.connect("destroy", Gtk.main_quit)
        self.second = None
        self.box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
        self.window.add(self.box)

        self.menu_bar = menu_bar = Gtk.MenuBar()
        file_item = Gtk.MenuItem(label="File")
        menu = Gtk.Menu()
        hello = Gtk.MenuItem(label="Say Hello")
        hello.connect("activate", lambda item: say("menu activated Say Hello"))
        menu.append(hello)
        file_item.set_submenu(menu)
        menu_bar.append(file_item)
        self.box.pack_start(menu_bar, False, False, 0)

        self.label = Gtk.Label()
        self.label.set_markup('<span size="xx-large">%s</span>' % LABEL_TEXT)
        self.box.pack_start(self.label, False, False, 4)

        self.entry = Gtk.Entry()
        self.entry.set_text("hello")
        self.entry.get_accessible().set_name("Name")
        self.entry.connect("changed", lambda entry: say("entry %s" % entry.get_text()))
        self.box.pack_start(self.entry, False, False, 0)

        self.button = Gtk.Button(label="Press Me")
        self.button.connect("clicked", lambda button: say("clicked"))
        self.button.connect("button-press-event",
                            lambda button, event: say("pressed %d" % event.button) and False)
        self.box.pack_start(self.button, False, False, 0)

        self.check = Gtk.CheckButton(label="Remember")
        self.check.connect("toggled", lambda check: say("toggled %d" % int(check.get_active())))
        self.box.pack_start(self.check, False, False, 0)

        self.combo = Gtk.ComboBoxText()
        for text in ("Small", "Medium", "Large"):
            self.combo.append_text(text)
        self.combo.set_active(0)
        self.combo.connect("changed", lambda combo: say("changed %s" % combo.get_active_text()))
        self.box.pack_start(self.combo, False, False, 0)

        rows = Gtk.ListBox()
        for text in ("Row one", "Row two", "Row three"):
            rows.add(Gtk.Label(label=text))
        # Double clicks activate a row, as in file lists.
        rows.set_activate_on_single_click(False)
        rows.connect("row-activated", lambda box, row: say("activated %s" % row.get_child().get_text()))
        rows.connect("row-selected",
                     lambda box, row: say("selected %s" % (row.get_child().get_text() if row else "none")))
        rows.add_events(Gdk.EventMask.SCROLL_MASK)
        rows.connect("scroll-event", self.scrolled)
        self.box.pack_start(rows, False, False, 0)

        self.paint = paint = Gtk.DrawingArea()
        paint.set_size_request(200, 60)
        paint.connect("draw", self.draw)
        self.box.pack_start(paint, False, False, 0)

        self.window.connect("map-event", self.mapped)
        self.window.show_all()
        GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, self.command)

    @staticmethod
    def scrolled(widget, event):
        names = {Gdk.ScrollDirection.UP: "up", Gdk.ScrollDirection.DOWN: "down",
                 Gdk.ScrollDirection.LEFT: "left", Gdk.ScrollDirection.RIGHT: "right"}
        if event.direction in names:
            say("scrolled %s" % names[event.direction])
        return False

    def chooser(self, folder, opens=False):
        if opens:
            dialog = Gtk.FileChooserDialog(title="Open a File", transient_for=self.window,
                                           action=Gtk.FileChooserAction.OPEN)
            dialog.add_buttons("_Cancel", Gtk.ResponseType.CANCEL, "_Open", Gtk.ResponseType.OK)
        else:
            dialog = Gtk.FileChooserDialog(title="Choose a File", transient_for=self.window,
                                           action=Gtk.FileChooserAction.SAVE)
            dialog.add_buttons("_Cancel", Gtk.ResponseType.CANCEL, "_Save", Gtk.ResponseType.OK)
            # GTK takes a typed name in a moment after the last key and then says the
            # selection changed; an accept that comes before that is dropped without a response.
            dialog.connect("selection-changed", lambda d: say("chooser name %s" % (d.get_current_name() or "")))
        if folder is not None:
            dialog.set_current_folder(folder)

        def answered(d, response):
            if response == Gtk.ResponseType.OK:
                say("chosen %s" % d.get_filename())
            say("dialog response %d" % response)
            d.destroy()

        dialog.connect("response", answered)
        dialog.show_all()
        say("opened picker" if opens else "opened chooser")

    @staticmethod
    def draw(area, context):
        context.set_source_rgb(*PAINT_RGB)
        context.paint()
        return False

    def mapped(self, window, event):
        self.window.present()
        self.entry.grab_focus()
        GLib.timeout_add(50, self.announce)
        return False

    def announce(self):
        if not self.window.is_active():
            return True
        say("ready")
        return False

    def command(self, source, condition):
        line = sys.stdin.readline()
        if not line:
            Gtk.main_quit()
            return False
        words = line.split()
        if words[:2] == ["focus", "entry"]:
            self.entry.grab_focus()
            say("focused entry")
        elif words[:2] == ["focus", "button"]:
            self.button.grab_focus()
            say("focused button")
        elif words[:2] == ["open", "second"]:
            self.second = Gtk.Window(title="Orvanel Second Window")
            self.second.set_default_size(300, 200)
            self.second.show_all()
            say("opened second")
        elif words[:2] == ["open", "dialog"]:
            dialog = Gtk.MessageDialog(transient_for=self.window, message_type=Gtk.MessageType.QUESTION,
                                       buttons=Gtk.ButtonsType.OK_CANCEL, text="Proceed?")
            dialog.connect("response", lambda d, r: (say("dialog response %d" % r), d.destroy()))
            dialog.show_all()
            say("opened dialog")
        elif words[:2] == ["open", "chooser"] or words[:2] == ["open", "picker"]:
            self.chooser(line.strip().split(None, 2)[2] if len(words) > 2 else None, opens=words[1] == "picker")
        elif words[:2] == ["close", "second"]:
            if self.second is not None:
                self.second.destroy()
                self.second = None
            say("closed second")
        elif words[:2] == ["close", "menu"]:
            self.menu_bar.deactivate()
            say("closed menu")
        elif words[:2] == ["clear", "entry"]:
            self.entry.set_text("")
            say("cleared entry")
        elif words[:2] == ["where", "paint"]:
            _, x, y = self.paint.get_window().get_origin()
            allocation = self.paint.get_allocation()
            say("paint %d %d %d %d" % (x, y, allocation.width, allocation.height))
        elif words[:1] == ["grid"] and len(words) == 2 and words[1].isdigit():
            self.grid(int(words[1]))
        elif words[:1] == ["quit"]:
            Gtk.main_quit()
            return False
        return True

    def grid(self, count):
        for child in self.box.get_children():
            self.box.remove(child)
        scroller = Gtk.ScrolledWindow()
        grid = Gtk.Grid()
        columns = 10
        for i in range(count):
            widget = Gtk.Button(label="B%d" % i) if i % 2 == 0 else Gtk.Entry(text="E%d" % i)
            grid.attach(widget, i % columns, i // columns, 1, 1)
        scroller.add(grid)
        self.box.pack_start(scroller, True, True, 0)
        self.box.show_all()
        say("grid %d" % count)


def main():
    say("pid %d" % os.getpid())
    TestApp()
    Gtk.main()


if __name__ == "__main__":
    main()
