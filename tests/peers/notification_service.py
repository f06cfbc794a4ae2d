#!/usr/bin/python3
"""A freedesktop notification service stand-in for tests.

Usage: notification_service.py RECORD [--show]

On the session bus of its environment it owns org.freedesktop.Notifications at
/org/freedesktop/Notifications and answers Notify, GetCapabilities, GetServerInformation and
CloseNotification. Each Notify appends one JSON line to RECORD:
{"event": "notify", "app_name": A, "summary": S, "body": B}. A line {"event": "ready"} is
written once the name is owned. It ends on SIGTERM.

With --show it draws each notification as a notification daemon does, in a window of its own
(GTK 3, so that accessibility reads it): an icon, the summary and the body as labels, and a
close button; {"event": "shown", "summary": S} is written once the window is on screen.
"""
import json
import signal
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>
"""
PATH = "/org/freedesktop/Notifications"
NAME = "org.freedesktop.Notifications"


class Service:
    def __init__(self, record, show=False):
        self.record_path = record
        self.show = show
        self.windows = []
        self.next_id = 1
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
        self.bus.register_object(PATH, info, self.method, None, None)
        Gio.bus_own_name_on_connection(self.bus, NAME, Gio.BusNameOwnerFlags.NONE,
                                       lambda *_: self.record({"event": "ready"}), None)

    def record(self, entry):
        with open(self.record_path, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")

    def draw(self, summary, body):
        from gi.repository import Gtk  # loaded by main with --show
        window = Gtk.Window(title="Notification")
        window.set_default_size(320, 90)
        window.move(940, 20 + 110 * len(self.windows))
        box = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL, spacing=8)
        box.pack_start(Gtk.Image.new_from_icon_name("dialog-information", Gtk.IconSize.DIALOG),
                       False, False, 0)
        texts = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
        texts.pack_start(Gtk.Label(label=summary, xalign=0), False, False, 0)
        texts.pack_start(Gtk.Label(label=body, xalign=0), False, False, 0)
        box.pack_start(texts, True, True, 0)
        box.pack_start(Gtk.Button.new_from_icon_name("window-close", Gtk.IconSize.BUTTON),
                       False, False, 0)
        window.add(box)
        window.connect("map-event", lambda *_: self.record({"event": "shown", "summary": summary}))
        window.show_all()
        self.windows.append(window)

    def method(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "Notify":
            app_name, _replaces, _icon, summary, body, _actions, _hints, _timeout = parameters.unpack()
            self.record({"event": "notify", "app_name": app_name, "summary": summary, "body": body})
            if self.show:
                self.draw(summary, body)
            invocation.return_value(GLib.Variant("(u)", (self.next_id,)))
            self.next_id += 1
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "orvanel", "1", "1.2")))
        elif method == "CloseNotification":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def main():
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and sys.argv[2] != "--show"):
        sys.stderr.write(__doc__)
        return 2
    show = len(sys.argv) == 3
    if show:
        import gi
        gi.require_version("Gtk", "3.0")
        from gi.repository import Gtk
        Gtk.init([])
    loop = GLib.MainLoop()
    Service(sys.argv[1], show)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or False)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
