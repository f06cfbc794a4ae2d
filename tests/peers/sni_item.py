#!/usr/bin/python3
"""A StatusNotifierItem stand-in for tests: an application's side of the tray protocol.

Usage: sni_item.py     (SNI_TITLE and SNI_ICON in the environment set its title and icon;
                        SNI_PIXMAP=WxH gives it an IconPixmap of a 1x1 and a WxH picture,
                        each pixel ARGB (255, 16 + x, 32 + y, 48))

On the session bus of its environment it owns org.kde.StatusNotifierItem-PID-1, exports the
item at /StatusNotifierItem (Id, Title, IconName, Status, Category, Menu = /MenuBar) and its
menu at /MenuBar (com.canonical.dbusmenu), and registers the item with the session's
org.kde.StatusNotifierWatcher. It prints one JSON line on standard output for:
  {"registered": SERVICE}                   once the watcher took the item
  {"about_to_show": ID}                     each AboutToShow
  {"event": NAME, "id": ID}                 each Event ("opened", "closed", "clicked", ...)
The menu: "_Open Inbox", a separator, "Mute" (a check box that is on), "More" holding a
disabled "_Quit", and a hidden "Secret". It ends when its standard input closes.
"""
import json
import os
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="Category" type="s" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <method name="GetLayout">
      <arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="as" direction="in"/>
      <arg type="u" direction="out"/><arg type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="AboutToShow"><arg type="i" direction="in"/><arg type="b" direction="out"/></method>
    <method name="Event">
      <arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="u" direction="in"/>
    </method>
  </interface>
</node>
"""

# (id, properties, children)
MENU = (0, {"children-display": GLib.Variant("s", "submenu")}, [
    (1, {"label": GLib.Variant("s", "_Open Inbox")}, []),
    (2, {"type": GLib.Variant("s", "separator")}, []),
    (3, {"label": GLib.Variant("s", "Mute"), "toggle-type": GLib.Variant("s", "checkmark"),
         "toggle-state": GLib.Variant("i", 1)}, []),
    (4, {"label": GLib.Variant("s", "More"), "children-display": GLib.Variant("s", "submenu")}, [
        (5, {"label": GLib.Variant("s", "_Quit"), "enabled": GLib.Variant("b", False)}, []),
    ]),
    (6, {"label": GLib.Variant("s", "Secret"), "visible": GLib.Variant("b", False)}, []),
])


def pixmaps(size):
    """The IconPixmap value for SNI_PIXMAP: a 1x1 picture and one of `size` ("WxH")."""
    pictures = []
    for width, height in [(1, 1)] + ([tuple(int(n) for n in size.split("x"))] if size else []):
        data = bytearray()
        for y in range(height):
            for x in range(width):
                data += bytes([255, 16 + x, 32 + y, 48])
        pictures.append((width, height, bytes(data)))
    return pictures if size else []


def say(entry):
    sys.stdout.write(json.dumps(entry) + "\n")
    sys.stdout.flush()


def layout(node):
    ident, properties, children = node
    return GLib.Variant("(ia{sv}av)", (ident, properties, [layout(child) for child in children]))


class Item:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.name = "org.kde.StatusNotifierItem-%d-1" % os.getpid()
        nodes = Gio.DBusNodeInfo.new_for_xml(XML)
        item, menu = nodes.interfaces
        self.bus.register_object("/StatusNotifierItem", item, self.method, self.get_property, None)
        self.bus.register_object("/MenuBar", menu, self.method, self.get_property, None)
        Gio.bus_own_name_on_connection(self.bus, self.name, Gio.BusNameOwnerFlags.NONE,
                                       lambda *_: self.register(), None)

    def register(self):
        self.bus.call(
            "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
            "RegisterStatusNotifierItem", GLib.Variant("(s)", (self.name,)), None, Gio.DBusCallFlags.NONE,
            5000, None, lambda bus, result: self.registered(bus, result))

    def registered(self, bus, result):
        bus.call_finish(result)
        say({"registered": self.name})

    def get_property(self, connection, sender, path, interface, name):
        values = {
            "Id": GLib.Variant("s", "mail-checker"),
            "Title": GLib.Variant("s", os.environ.get("SNI_TITLE", "")),
            "IconName": GLib.Variant("s", os.environ.get("SNI_ICON", "")),
            "IconPixmap": GLib.Variant("a(iiay)", pixmaps(os.environ.get("SNI_PIXMAP", ""))),
            "Status": GLib.Variant("s", "Active"),
            "Category": GLib.Variant("s", "Communications"),
            "Menu": GLib.Variant("o", "/MenuBar"),
            "Version": GLib.Variant("u", 3),
        }
        return values.get(name)

    def method(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "GetLayout":
            invocation.return_value(GLib.Variant.new_tuple(GLib.Variant("u", 1), layout(MENU)))
        elif method == "AboutToShow":
            (ident,) = parameters.unpack()
            say({"about_to_show": ident})
            invocation.return_value(GLib.Variant("(b)", (False,)))
        elif method == "Event":
            ident, name, _data, _time = parameters.unpack()
            say({"event": name, "id": ident})
            invocation.return_value(None)
        elif method == "Activate":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def main():
    loop = GLib.MainLoop()
    Item()
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP,
                      lambda channel, _condition: loop.quit() if not channel.readline() else True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
