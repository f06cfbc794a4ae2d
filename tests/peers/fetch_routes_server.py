#!/usr/bin/env python3
"""Stand-in web server for the fetch tests: two HTTP servers on 127.0.0.1 (free ports).

Usage: fetch_routes_server.py PORT_FILE

Writes "PORT OTHER_PORT" and a newline to PORT_FILE (through a rename, so a reader never sees
half of it) once both listen, then serves until killed. Routes of the first server:
/a.txt ("hello\\n" with a length), /nolen (the same without a length, then the connection
closes), /bad (bytes 61 ff 62), /same (302 to /a.txt), /port (302 to the other server's
/a.txt), anything else 404. The other server answers /a.txt with "other\\n".
"""
import http.server
import os
import sys
import threading


def handler_for(routes):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            route = routes.get(self.path)
            if route is None:
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            status, headers, body, with_length = route
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            if with_length:
                self.send_header("Content-Length", str(len(body)))
            else:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    return Handler


def main():
    other_routes = {"/a.txt": (200, [], b"other\n", True)}
    other = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_for(other_routes))
    other_port = other.server_address[1]
    routes = {
        "/a.txt": (200, [], b"hello\n", True),
        "/nolen": (200, [], b"hello\n", False),
        "/bad": (200, [], b"a\xffb", True),
        "/same": (302, [("Location", "/a.txt")], b"", True),
        "/port": (302, [("Location", "http://127.0.0.1:%d/a.txt" % other_port)], b"", True),
    }
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_for(routes))
    threading.Thread(target=other.serve_forever, daemon=True).start()
    staged = sys.argv[1] + ".tmp"
    with open(staged, "w") as out:
        out.write("%d %d\n" % (server.server_address[1], other_port))
    os.rename(staged, sys.argv[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
