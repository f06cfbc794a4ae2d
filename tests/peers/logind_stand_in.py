#!/usr/bin/python3
"""A stand-in for logind on a test's own bus (the one DBUS_SYSTEM_BUS_ADDRESS names): the
manager at /org/freedesktop/login1, whose GetSession (any id) and GetSessionByPID (any pid)
answer the one session /org/freedesktop/login1/session/c1, and that session's LockedHint
(false at start). Reads commands from standard input, one a line:

  lock, unlock       set LockedHint and announce it with PropertiesChanged
  sleep, wake        send PrepareForSleep(true) or PrepareForSleep(false)

and prints "ready" once it owns org.freedesktop.login1, then "done COMMAND" after each one.
It ends at the end of its input."""
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSession">
      <arg name="id" type="s" direction="in"/><arg name="path" type="o" direction="out"/>
    </method>
    <method name="GetSessionByPID">
      <arg name="pid" type="u" direction="in"/><arg name="path" type="o" direction="out"/>
    </method>
    <signal name="PrepareForSleep"><arg name="start" type="b"/></signal>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <property name="LockedHint" type="b" access="read"/>
  </interface>
</node>
"""
NAME = "org.freedesktop.login1"
MANAGER_PATH = "/org/freedesktop/login1"
SESSION_PATH = "/org/freedesktop/login1/session/c1"


class Logind:
    def __init__(self, loop):
        self.loop = loop
        self.locked = False
        self.bus = Gio.bus_get_sync(Gio.BusType.SYSTEM, None)
        node = Gio.DBusNodeInfo.new_for_xml(XML)
        self.bus.register_object(MANAGER_PATH, node.interfaces[0], self.method, None, None)
        self.bus.register_object(SESSION_PATH, node.interfaces[1], None, self.get_property, None)
        Gio.bus_own_name_on_connection(self.bus, NAME, Gio.BusNameOwnerFlags.NONE,
                                       lambda *_: self.ready(), None)

    def ready(self):
        print("ready", flush=True)
        stdin = GLib.IOChannel.unix_new(sys.stdin.fileno())
        GLib.io_add_watch(stdin, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                          self.command)

    def method(self, connection, sender, path, interface, method, parameters, invocation):
        if method in ("GetSession", "GetSessionByPID"):
            invocation.return_value(GLib.Variant("(o)", (SESSION_PATH,)))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def get_property(self, connection, sender, path, interface, name):
        if name == "LockedHint":
            return GLib.Variant("b", self.locked)
        return None

    def command(self, channel, condition):
        line = sys.stdin.readline()
        if not line:
            self.loop.quit()
            return False
        word = line.strip()
        if word in ("lock", "unlock"):
            self.locked = word == "lock"
            changed = GLib.Variant("(sa{sv}as)", ("org.freedesktop.login1.Session",
                                                  {"LockedHint": GLib.Variant("b", self.locked)}, []))
            self.bus.emit_signal(None, SESSION_PATH, "org.freedesktop.DBus.Properties",
                                 "PropertiesChanged", changed)
        elif word in ("sleep", "wake"):
            self.bus.emit_signal(None, MANAGER_PATH, "org.freedesktop.login1.Manager",
                                 "PrepareForSleep", GLib.Variant("(b)", (word == "sleep",)))
        self.bus.flush_sync(None)
        print("done " + word, flush=True)
        return True


def main():
    loop = GLib.MainLoop()
    Logind(loop)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
