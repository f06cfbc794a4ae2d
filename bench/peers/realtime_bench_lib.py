"""What the realtime benchmarks share: a throw-away CA, the stand-in speech service on
loopback with its record, and the statistics they report."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN = os.path.join(ROOT, "build-release", "bin")
STANDIN = os.path.join(ROOT, "tests", "peers", "realtime_service.py")
MAKE_CA = os.path.join(ROOT, "tests", "peers", "make_test_ca")


def percentile(values, fraction):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    index = min(len(ordered) - 1, max(0, round(fraction * (len(ordered) - 1))))
    return ordered[index]


class StandIn:
    """The stand-in with a script, in a private folder; `url` reaches it, `env` trusts it."""

    def __init__(self, script):
        self.dir = tempfile.mkdtemp(prefix="realtime-bench-")
        tls = os.path.join(self.dir, "tls")
        subprocess.run([MAKE_CA, tls, "127.0.0.1"], check=True, stdout=subprocess.DEVNULL)
        self.ca = os.path.join(tls, "ca.pem")
        self.record_path = os.path.join(self.dir, "rec.jsonl")
        script_path = os.path.join(self.dir, "script.json")
        with open(script_path, "w") as f:
            json.dump(script, f)
        port_file = os.path.join(self.dir, "port")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", STANDIN, "--cert", os.path.join(tls, "server.pem"), "--key",
             os.path.join(tls, "server.key"), "--port-file", port_file, "--record", self.record_path,
             "--script", script_path])
        deadline = time.monotonic() + 10
        while not os.path.exists(port_file):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.close()
                sys.exit("the stand-in did not start")
            time.sleep(0.02)
        with open(port_file) as f:
            self.port = int(f.read())
        self.url = "wss://127.0.0.1:%d/openai/realtime?deployment=dep" % self.port
        self.env = dict(os.environ, SSL_CERT_FILE=self.ca)
        self.env.pop("SSL_CERT_DIR", None)

    def record(self):
        with open(self.record_path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
