#!/usr/bin/python3
"""A stand-in for the account service, for tests.

  account_service.py --cert FILE --key FILE --anon-key KEY --dir DIR [--expires-in SECONDS]

Serves HTTPS on 127.0.0.1 on a free port and writes the port to DIR/port once it listens.
Every request under /auth/v1/ (and any other that is not a test control) is appended to
DIR/requests.jsonl as {"method","target","headers","body"} before it is answered.

Under /auth/v1/: GET authorize (302 to redirect_to with a new code), POST otp (the "mail"
is the link redirect_to?code=<new code>), POST token?grant_type=pkce and
POST token?grant_type=refresh_token. Codes are random and single-use; refresh tokens rotate.

Test controls, never recorded: GET /__test/last_link answers the last mailed link;
POST /__test/next with a JSON object shapes the next /auth/v1/ request only ("status",
"body", "expires_in", "delay_ms").

Exits on SIGTERM.
"""
import argparse
import base64
import hashlib
import http.server
import json
import os
import secrets
import signal
import ssl
import sys
import threading
import time
import urllib.parse

GOOGLE_EMAIL = "google-user@example.test"
POST_KEYS = ("apikey", "content-type")


class State:
    def __init__(self, anon_key, directory, expires_in):
        self.anon_key = anon_key
        self.directory = directory
        self.expires_in = expires_in
        self.lock = threading.Lock()
        self.codes = {}  # code -> (challenge, email)
        self.refresh = {}  # refresh token -> email
        self.counter = 0
        self.last_link = None
        self.next = {}

    def record(self, entry):
        with self.lock:
            with open(os.path.join(self.directory, "requests.jsonl"), "a", encoding="utf-8") as out:
                out.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def new_code(self, challenge, email):
        code = secrets.token_urlsafe(24)
        with self.lock:
            self.codes[code] = (challenge, email)
        return code

    def token_answer(self, email, expires_in):
        with self.lock:
            self.counter += 1
            n = self.counter
            self.refresh["rt-%d" % n] = email
        return {"access_token": "at-%d" % n, "refresh_token": "rt-%d" % n, "expires_in": expires_in,
                "token_type": "bearer", "user": {"email": email}}


def challenge_of(verifier):
    digest = hashlib.sha256(verifier.encode("utf-8")).digest()
    return base64.urlsafe_b64encode(digest).decode("ascii").rstrip("=")


def with_code(address, code):
    separator = "&" if "?" in address else "?"
    return address + separator + "code=" + urllib.parse.quote(code, safe="")


class Handler(http.server.BaseHTTPRequestHandler):
    state = None

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", content_type="application/json", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if body:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def answer_json(self, status, value):
        self.answer(status, json.dumps(value).encode("utf-8"))

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length).decode("utf-8", "replace") if length > 0 else ""

    def do_GET(self):
        self.route("GET")

    def do_POST(self):
        self.route("POST")

    def do_PUT(self):
        self.route("PUT")

    def do_DELETE(self):
        self.route("DELETE")

    def route(self, method):
        state = self.state
        body = self.read_body()
        split = urllib.parse.urlsplit(self.path)
        if split.path == "/__test/last_link" and method == "GET":
            with state.lock:
                link = state.last_link
            if link is None:
                self.answer(404)
            else:
                self.answer(200, link.encode("utf-8"), "text/plain")
            return
        if split.path == "/__test/next" and method == "POST":
            try:
                shaped = json.loads(body)
            except ValueError:
                shaped = None
            if not isinstance(shaped, dict):
                self.answer_json(400, {})
                return
            with state.lock:
                state.next = shaped
            self.answer(204)
            return

        state.record({"method": method, "target": self.path,
                      "headers": {name.lower(): value for name, value in self.headers.items()},
                      "body": body})
        if not split.path.startswith("/auth/v1/"):
            self.answer(404)
            return
        with state.lock:
            shaped, state.next = state.next, {}
        if "delay_ms" in shaped:
            time.sleep(float(shaped["delay_ms"]) / 1000.0)
        if "status" in shaped:
            self.answer_json(int(shaped["status"]), {})
            return
        name = split.path[len("/auth/v1/"):]
        query = urllib.parse.parse_qs(split.query, keep_blank_values=True)
        first = {key: values[0] for key, values in query.items()}
        if method == "GET" and name == "authorize":
            self.authorize(first)
        elif method == "POST" and name == "otp":
            self.otp(first, body)
        elif method == "POST" and name == "token":
            self.token(first, body, shaped)
        else:
            self.answer(404)

    def authorize(self, query):
        challenge = query.get("code_challenge", "")
        if (len(challenge) != 43 or query.get("code_challenge_method") != "s256"
                or query.get("provider") != "google" or not query.get("redirect_to")):
            self.answer_json(400, {"error": "invalid_request"})
            return
        code = self.state.new_code(challenge, GOOGLE_EMAIL)
        self.answer(302, headers=[("Location", with_code(query["redirect_to"], code))])

    def checked_post(self, body):
        """The JSON object of a POST whose two header fields are right, else None (answered)."""
        if self.headers.get("apikey") != self.state.anon_key:
            self.answer_json(401, {})
            return None
        if self.headers.get("Content-Type") != "application/json":
            self.answer_json(400, {})
            return None
        try:
            value = json.loads(body)
        except ValueError:
            value = None
        if not isinstance(value, dict):
            self.answer_json(400, {})
            return None
        return value

    def otp(self, query, body):
        value = self.checked_post(body)
        if value is None:
            return
        redirect = query.get("redirect_to")
        challenge = value.get("code_challenge")
        if (not redirect or set(value) != {"email", "create_user", "code_challenge", "code_challenge_method"}
                or not isinstance(value["email"], str) or value["create_user"] is not True
                or not isinstance(challenge, str) or len(challenge) != 43
                or value["code_challenge_method"] != "s256"):
            self.answer_json(400, {})
            return
        code = self.state.new_code(challenge, value["email"])
        with self.state.lock:
            self.state.last_link = with_code(redirect, code)
        self.answer(200)

    def token(self, query, body, shaped):
        value = self.checked_post(body)
        if value is None:
            return
        if "body" in shaped:
            self.answer_json(200, shaped["body"])
            return
        expires_in = shaped.get("expires_in", self.state.expires_in)
        grant = query.get("grant_type")
        state = self.state
        if grant == "pkce":
            code = value.get("auth_code")
            verifier = value.get("code_verifier")
            with state.lock:
                found = state.codes.get(code) if isinstance(code, str) else None
                if found and isinstance(verifier, str) and challenge_of(verifier) == found[0]:
                    del state.codes[code]
                else:
                    found = None
            if found is None:
                self.answer_json(400, {"error": "invalid_grant"})
                return
            self.answer_json(200, state.token_answer(found[1], expires_in))
        elif grant == "refresh_token":
            token = value.get("refresh_token")
            with state.lock:
                email = state.refresh.pop(token, None) if isinstance(token, str) else None
            if email is None:
                self.answer_json(400, {"error": "invalid_grant"})
                return
            self.answer_json(200, state.token_answer(email, expires_in))
        else:
            self.answer_json(400, {"error": "unsupported_grant_type"})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--anon-key", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--expires-in", type=float, default=3600)
    arguments = parser.parse_args()
    os.makedirs(arguments.dir, exist_ok=True)
    expires_in = int(arguments.expires_in) if float(arguments.expires_in).is_integer() else arguments.expires_in
    Handler.state = State(arguments.anon_key, arguments.dir, expires_in)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(arguments.cert, arguments.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)

    def stop(*_):
        raise SystemExit(0)

    signal.signal(signal.SIGTERM, stop)
    port_file = os.path.join(arguments.dir, "port")
    with open(port_file + ".tmp", "w", encoding="utf-8") as out:
        out.write("%d\n" % server.server_address[1])
    os.replace(port_file + ".tmp", port_file)
    try:
        server.serve_forever()
    except SystemExit:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
