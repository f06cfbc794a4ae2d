#!/usr/bin/python3
"""An account service that answers oddly, for tests of the account's transport.

  account_odd_answers.py CERT KEY SEEN_FILE PORT_FILE

Serves HTTPS on 127.0.0.1 on a free port (written to PORT_FILE once it listens) and appends
the target of every POST to SEEN_FILE. "otp" is answered with a 307 to another path of the
service; every other POST with a 200 whose body is 2 MiB long. Exits on SIGTERM.
"""
import http.server
import os
import signal
import ssl
import sys


class Odd(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length") or 0))
        with open(sys.argv[3], "a", encoding="utf-8") as seen:
            seen.write(self.path + "\n")
        if self.path.startswith("/auth/v1/otp"):
            self.send_response(307)
            self.send_header("Location", "/auth/v1/elsewhere")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = b'{"pad":"' + b"x" * (2 * 1024 * 1024) + b'"}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Odd)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    server.socket = context.wrap_socket(server.socket, server_side=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    with open(sys.argv[4] + ".tmp", "w", encoding="utf-8") as out:
        out.write("%d\n" % server.server_address[1])
    os.replace(sys.argv[4] + ".tmp", sys.argv[4])
    server.serve_forever()


if __name__ == "__main__":
    main()
