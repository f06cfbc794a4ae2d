#!/usr/bin/python3
"""A WebKitGTK window for tests of what the real desktop backend makes of a web page that
another process draws (WebKitGTK's web process, behind an embedded socket).

One window ("Orvanel WebKit Window") showing a page with the buttons "Back", "Skip" and
"Continue" and a text field labelled "Your email". It prints one line on standard output for
each of these:

  pid <pid>          at start-up
  ready              once the window is active and the page has loaded
  pressed <button>   a button of the page was pressed
  field <text>       the field's text changed (its whole text)

With the argument --late-button the page also has a button "Later" that is disabled until
a line "enable" on standard input enables it (a change the web process announces to no
one); it prints "enabled" once the page has run that.

It ends when its standard input closes.
"""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

PAGE = """<!doctype html><html><head><title>Welcome</title></head><body>
<h1>Welcome</h1>
<label for="email">Your email</label> <input id="email" type="text"
  oninput="window.webkit.messageHandlers.peer.postMessage('field ' + this.value)">
<p>
<button onclick="window.webkit.messageHandlers.peer.postMessage('pressed Back')">Back</button>
<button onclick="window.webkit.messageHandlers.peer.postMessage('pressed Skip')">Skip</button>
<button onclick="window.webkit.messageHandlers.peer.postMessage('pressed Continue')">Continue</button>
</p>
</body></html>"""

LATE_BUTTON = """<p><button id="later" disabled
  onclick="window.webkit.messageHandlers.peer.postMessage('pressed Later')">Later</button></p>"""


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def main():
    say("pid %d" % os.getpid())
    manager = WebKit2.UserContentManager()
    manager.register_script_message_handler("peer")
    manager.connect("script-message-received::peer",
                    lambda _m, result: say(result.get_js_value().to_string()))
    view = WebKit2.WebView.new_with_user_content_manager(manager)
    window = Gtk.Window(title="Orvanel WebKit Window")
    window.set_default_size(520, 360)
    window.connect("destroy", Gtk.main_quit)
    window.add(view)
    state = {"loaded": False, "announced": False}

    def announce():
        if state["announced"]:
            return False
        if not (state["loaded"] and window.is_active()):
            return True
        state["announced"] = True
        say("ready")
        return False

    def changed(_view, event):
        if event == WebKit2.LoadEvent.FINISHED:
            state["loaded"] = True
            GLib.timeout_add(50, announce)

    view.connect("load-changed", changed)
    page = PAGE
    if "--late-button" in sys.argv[1:]:
        page = page.replace("</body>", LATE_BUTTON + "</body>")
    view.load_html(page, "file:///")

    def mapped(*_):
        window.present()
        GLib.timeout_add(50, announce)
        return False

    window.connect("map-event", mapped)
    window.show_all()

    def closed(source, condition):
        line = sys.stdin.readline()
        if not line:
            Gtk.main_quit()
            return False
        if line.strip() == "enable":
            def ran(_view, result):
                view.run_javascript_finish(result)
                say("enabled")
            view.run_javascript("document.getElementById('later').disabled = false", None, ran)
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, closed)
    Gtk.main()


if __name__ == "__main__":
    main()
