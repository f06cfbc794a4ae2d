#!/usr/bin/python3
"""An accessibility-bus launcher stand-in whose bus cannot be reached, for tests.

Usage: unreachable_a11y_bus.py ADDRESS

On the session bus of its environment it owns org.a11y.Bus and exports /org/a11y/bus: the
org.a11y.Status properties say accessibility is on, and org.a11y.Bus.GetAddress answers
ADDRESS, which the test makes an address nothing listens on. It prints "ready" once it owns
the name and ends when its standard input closes.
"""
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.a11y.Bus">
    <method name="GetAddress"><arg type="s" direction="out"/></method>
  </interface>
  <interface name="org.a11y.Status">
    <property name="IsEnabled" type="b" access="readwrite"/>
    <property name="ScreenReaderEnabled" type="b" access="readwrite"/>
  </interface>
</node>
"""


def main():
    address = sys.argv[1]
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    loop = GLib.MainLoop()

    def on_call(_connection, _sender, _path, _interface, method, _parameters, invocation):
        if method == "GetAddress":
            invocation.return_value(GLib.Variant("(s)", (address,)))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_get(_connection, _sender, _path, _interface, _name):
        return GLib.Variant("b", True)

    def on_set(_connection, _sender, _path, _interface, _name, _value):
        return True

    def on_bus(connection, _name):
        for interface in node.interfaces:
            connection.register_object("/org/a11y/bus", interface, on_call, on_get, on_set)

    def on_name(_connection, _name):
        print("ready", flush=True)

    def on_lost(_connection, _name):
        print("name lost", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, "org.a11y.Bus", Gio.BusNameOwnerFlags.NONE,
                     on_bus, on_name, on_lost)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, lambda *_: loop.quit())
    loop.run()


main()
