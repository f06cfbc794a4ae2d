#!/usr/bin/python3
"""A stand-in for a browser's DevTools HTTP endpoint that answers its target list in a way
no real browser does, for tests of the engine's bounded, non-following fetch.

devtools_list_stand_in.py MODE...

Listens on 127.0.0.1, one free port per MODE, and prints the ports on one line, in the order
of the modes, once every listener is up. Every request is answered by its listener's mode:

  redirect   302 to another /json on the same listener
  oversize   a body of 1,048,577 bytes, its end marked only by closing the connection
  exact      200 with a list of exactly 1,048,576 bytes: "[", blanks, "]"
"""
import argparse
import http.server
import threading

LIMIT = 1048576


def handler_for(mode):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            if mode == "redirect":
                self.send_response(302)
                self.send_header("Location", "/json/elsewhere")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if mode == "oversize":
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Connection", "close")
                self.end_headers()
                body = b"[" + b" " * (LIMIT - 1) + b"]"
            else:
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(LIMIT))
                self.end_headers()
                body = b"[" + b" " * (LIMIT - 2) + b"]"
            try:
                self.wfile.write(body)
            except OSError:
                pass  # The client may refuse the body part way and close.

        def log_message(self, *args):
            pass

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("modes", nargs="+", choices=["redirect", "oversize", "exact"])
    options = parser.parse_args()

    servers = []
    for mode in options.modes:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_for(mode))
        server.daemon_threads = True
        servers.append(server)
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(" ".join(str(s.server_address[1]) for s in servers), flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
