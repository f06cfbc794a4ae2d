#!/usr/bin/python3
"""A StatusNotifierWatcher stand-in for tests: the panel's side of the tray protocol.

Usage: sni_watcher.py RECORD

On the session bus of its environment it owns org.kde.StatusNotifierWatcher at
/StatusNotifierWatcher and implements the watcher's interface. It appends one JSON line
to RECORD for every registration, {"event":"registered","service":S,"path":P,"sender":U}
(a bus-name argument gives that name and /StatusNotifierItem; an object-path argument gives
the caller's unique name and that path), and {"event":"unregistered","service":S} when a
registered name leaves the bus. A line {"event":"ready"} is written once the name is owned.
It ends on SIGTERM.
"""
import json
import signal
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""
PATH = "/StatusNotifierWatcher"
NAME = "org.kde.StatusNotifierWatcher"


class Watcher:
    def __init__(self, record):
        self.record_path = record
        self.items = {}  # "service+path" -> the watch of its bus name
        self.seen = {}  # "service+path" -> whether its bus name was ever on the bus
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
        self.bus.register_object(PATH, info, self.method, self.get_property, None)
        Gio.bus_own_name_on_connection(self.bus, NAME, Gio.BusNameOwnerFlags.NONE,
                                       lambda *_: self.record({"event": "ready"}), None)

    def record(self, entry):
        with open(self.record_path, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")

    def emit(self, name, parameters):
        self.bus.emit_signal(None, PATH, NAME, name, parameters)

    def method(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            (argument,) = parameters.unpack()
            if argument.startswith("/"):
                service, item_path = sender, argument
            else:
                service, item_path = argument, "/StatusNotifierItem"
            key = service + item_path
            if key not in self.items:
                self.seen[key] = False
                watch = Gio.bus_watch_name_on_connection(
                    self.bus, service, Gio.BusNameWatcherFlags.NONE,
                    lambda _c, _name, _owner, key=key: self.seen.__setitem__(key, True),
                    lambda _c, name, key=key: self.vanished(key, name))
                self.items[key] = watch
            self.record({"event": "registered", "service": service, "path": item_path, "sender": sender})
            self.emit("StatusNotifierItemRegistered", GLib.Variant("(s)", (key,)))
            invocation.return_value(None)
        elif method == "RegisterStatusNotifierHost":
            self.emit("StatusNotifierHostRegistered", None)
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def vanished(self, key, name):
        # A name that never was on the bus has not left it.
        if not self.seen.get(key):
            return
        watch = self.items.pop(key, None)
        if watch is None:
            return
        Gio.bus_unwatch_name(watch)
        self.record({"event": "unregistered", "service": name})
        self.emit("StatusNotifierItemUnregistered", GLib.Variant("(s)", (key,)))

    def get_property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", sorted(self.items))
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    loop = GLib.MainLoop()
    Watcher(sys.argv[1])
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or False)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
