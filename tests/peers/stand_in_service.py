#!/usr/bin/python3
"""A stand-in for the local service, for tests of its client: one request line in, then
whatever the mode says, on an owner-only Unix socket.

stand_in_service.py [--log FILE] SOCKET echo          reply {"ok":true,"echo":REQUEST}
stand_in_service.py [--log FILE] SOCKET close         read the request, close without a reply
stand_in_service.py [--log FILE] SOCKET delay S LINE  read the request, reply LINE after S seconds
stand_in_service.py [--log FILE] SOCKET size N        read the request, reply a JSON object of N bytes

With --log, every byte received is appended to FILE.
"""
import argparse
import json
import os
import socketserver
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log")
    parser.add_argument("socket")
    parser.add_argument("mode", choices=["echo", "close", "delay", "size"])
    parser.add_argument("arguments", nargs="*")
    options = parser.parse_args()

    class Handler(socketserver.StreamRequestHandler):
        def handle(self):
            line = self.rfile.readline(16 * 1024 * 1024)
            if options.log:
                with open(options.log, "ab") as log:
                    log.write(line)
            if not line:
                return
            if options.mode == "echo":
                reply = json.dumps({"ok": True, "echo": json.loads(line)}).encode() + b"\n"
            elif options.mode == "close":
                return
            elif options.mode == "delay":
                time.sleep(float(options.arguments[0]))
                reply = options.arguments[1].encode() + b"\n"
            else:
                size = int(options.arguments[0])
                body = b'{"ok":true}'
                reply = body + b" " * (size - len(body)) + b"\n"
            try:
                self.wfile.write(reply)
            except OSError:
                pass

    os.umask(0o077)
    with socketserver.ThreadingUnixStreamServer(options.socket, Handler) as server:
        os.chmod(options.socket, 0o600)
        server.daemon_threads = True
        server.serve_forever()


if __name__ == "__main__":
    main()
