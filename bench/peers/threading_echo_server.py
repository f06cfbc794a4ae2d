#!/usr/bin/python3
"""The reference peer of the round-trip benchmark: one thread per connection, each line
answered with json.dumps of its json.loads plus this process's pid."""
import json
import os
import socketserver
import sys


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        request = json.loads(self.rfile.readline())
        request["pid"] = os.getpid()
        self.wfile.write(json.dumps(request).encode() + b"\n")


os.umask(0o077)
with socketserver.ThreadingUnixStreamServer(sys.argv[1], Handler) as server:
    server.daemon_threads = True
    server.serve_forever()
