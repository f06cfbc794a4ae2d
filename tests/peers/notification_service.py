#!/usr/bin/python3
"""A freedesktop notification service stand-in for tests.

Usage: notification_service.py RECORD

On the session bus of its environment it owns org.freedesktop.Notifications at
/org/freedesktop/Notifications and answers Notify, GetCapabilities, GetServerInformation and
CloseNotification. Each Notify appends one JSON line to RECORD:
{"event": "notify", "app_name": A, "summary": S, "body": B}. A line {"event": "ready"} is
written once the name is owned. It ends on SIGTERM.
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
    def __init__(self, record):
        self.record_path = record
        self.next_id = 1
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
        self.bus.register_object(PATH, info, self.method, None, None)
        Gio.bus_own_name_on_connection(self.bus, NAME, Gio.BusNameOwnerFlags.NONE,
                                       lambda *_: self.record({"event": "ready"}), None)

    def record(self, entry):
        with open(self.record_path, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")

    def method(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "Notify":
            app_name, _replaces, _icon, summary, body, _actions, _hints, _timeout = parameters.unpack()
            self.record({"event": "notify", "app_name": app_name, "summary": summary, "body": body})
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
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    loop = GLib.MainLoop()
    Service(sys.argv[1])
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or False)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
