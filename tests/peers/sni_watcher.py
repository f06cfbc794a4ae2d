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

As the host, it also acts on an item SERVICE (at /StatusNotifierItem, its menu at /MenuBar)
and prints one JSON line:
  sni_watcher.py --properties SERVICE     the item's properties; a pixmap as
                                          {"width","height","bytes"}, ToolTip as
                                          {"icon","pixmaps","title","description"}
  sni_watcher.py --layout SERVICE         the menu's layout: {"id","properties","children"}
                                          nested, a shortcut as a list of key lists
  sni_watcher.py --call SERVICE METHOD X Y   Activate, SecondaryActivate or ContextMenu
  sni_watcher.py --click SERVICE LABEL    sends "clicked" to the first item with that label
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


def plain(value):
    """A D-Bus value unpacked into JSON-ready values."""
    if isinstance(value, dict):
        return {key: plain(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(item) for item in value]
    if isinstance(value, bytes):
        return len(value)
    return value


def properties(bus, service):
    reply = bus.call_sync(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                          GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), None,
                          Gio.DBusCallFlags.NONE, 5000, None)
    (values,) = reply.unpack()
    result = {}
    for name, value in values.items():
        if name == "IconPixmap":
            value = [{"width": w, "height": h, "bytes": len(data)} for (w, h, data) in value]
        elif name == "ToolTip":
            icon, pixmaps, title, description = value
            value = {"icon": icon, "pixmaps": len(pixmaps), "title": title, "description": description}
        result[name] = plain(value)
    return result


def layout(bus, service):
    reply = bus.call_sync(service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                          GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 5000, None)
    _revision, root = reply.unpack()

    def node(entry):
        ident, props, children = entry
        return {"id": ident, "properties": plain(props), "children": [node(child) for child in children]}
    return node(root)


def find_label(entry, label):
    if entry["properties"].get("label") == label:
        return entry["id"]
    for child in entry["children"]:
        found = find_label(child, label)
        if found is not None:
            return found
    return None


def host(arguments):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    form, service = arguments[0], arguments[1]
    if form == "--properties":
        print(json.dumps(properties(bus, service)))
    elif form == "--layout":
        print(json.dumps(layout(bus, service)))
    elif form == "--call" and len(arguments) == 5:
        bus.call_sync(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", arguments[2],
                      GLib.Variant("(ii)", (int(arguments[3]), int(arguments[4]))), None,
                      Gio.DBusCallFlags.NONE, 5000, None)
        print(json.dumps({"called": arguments[2]}))
    elif form == "--click" and len(arguments) == 3:
        ident = find_label(layout(bus, service), arguments[2])
        if ident is None:
            sys.stderr.write("no menu item labelled %s\n" % arguments[2])
            return 1
        bus.call_sync(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                      GLib.Variant("(isvu)", (ident, "clicked", GLib.Variant("i", 0), 0)), None,
                      Gio.DBusCallFlags.NONE, 5000, None)
        print(json.dumps({"clicked": ident}))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


def main():
    if len(sys.argv) >= 3 and sys.argv[1].startswith("--"):
        return host(sys.argv[1:])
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
