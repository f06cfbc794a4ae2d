#!/usr/bin/python3
"""A stand-in for the model vendor's pricing page, served over HTTPS on 127.0.0.1.

pricing_server.py CERT KEY PORT_FILE

Takes a free port, writes it to PORT_FILE once it listens, and serves:

  /api/docs/pricing.md          the normal page, four tiers plus rows the parser must skip
  /no-fast/api/docs/pricing.md  the same page without its "### Fast pricing data" section
  /exact/api/docs/pricing.md    the normal page padded to exactly 1,048,576 bytes
  /over/api/docs/pricing.md     the same padded to 1,048,577 bytes
  /chunked/api/docs/pricing.md  96 MiB sent in chunks, without a length

Anything else is 404.
"""
import http.server
import os
import ssl
import sys

LIMIT = 1048576
HEADER = "| Model | Input | Cached input | Cache write | Output | Long input | Long cached | Long write | Long output |\n| --- | --- | --- | --- | --- | --- | --- | --- | --- |\n"
SECTIONS = [
    ("Standard", "| gpt-5.6-sol | $1.25 | $0.125 | - | $10.00 | $2.50 | $0.25 | - | $15.00 |\n"
                 "| gpt-6-astra (preview) | $5.00 | $0.50 | $6.25 | $40.00 | - | - | - | - |\n"
                 "| gpt-5.6-sol-mini | $0.25 | $0.025 | - | $2.00 |\n"
                 "| Image tokens | 5.00 | - | - | - | - | - | - | - |\n"),
    ("Fast", "| gpt-5.6-sol | $2.50 | $0.25 | - | $20.00 | - | - | - | - |\n"),
    ("Flex", "| gpt-5.6-terra | $0.625 | $0.0625 | - | $5.00 | - | - | - | - |\n"),
    ("Batch", "| gpt-5.6-luna | $0.10 | $0.01 | - | $0.80 | - | - | - | - |\n"),
    ("Audio", "| gpt-5.6-sol | $9.00 | $0.90 | - | $90.00 | - | - | - | - |\n"),
]


def page(skip=None):
    text = "# Pricing\n"
    for name, rows in SECTIONS:
        if name != skip:
            text += "### %s pricing data\n%s%s" % (name, HEADER, rows)
    return text.encode()


def padded(size):
    body = page()
    return body + b" " * (size - len(body))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, body):
        self.send_response(200)
        self.send_header("Content-Type", "text/markdown; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass  # curl gave up on a page it refuses

    def do_GET(self):
        path = self.path
        if path == "/api/docs/pricing.md":
            return self.send_body(page())
        if path == "/no-fast/api/docs/pricing.md":
            return self.send_body(page(skip="Fast"))
        if path == "/exact/api/docs/pricing.md":
            return self.send_body(padded(LIMIT))
        if path == "/over/api/docs/pricing.md":
            return self.send_body(padded(LIMIT + 1))
        if path == "/chunked/api/docs/pricing.md":
            self.send_response(200)
            self.send_header("Content-Type", "text/markdown; charset=utf-8")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            chunk = b"x" * 65536
            try:
                for _ in range(96 * 16):
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                self.wfile.write(b"0\r\n\r\n")
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass
            return None
        self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()
        return None


def main():
    cert, key, port_file = sys.argv[1:4]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    staged = port_file + ".tmp"
    with open(staged, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(staged, port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
