#!/usr/bin/python3
"""An independent reader and writer of Orvanel's sealed sync envelopes, for tests.

It shares no code with the engine: AES-256-GCM comes from python3-cryptography.

  sync_peer.py open FILE KEY          print the opened payload as canonical JSON
  sync_peer.py seal JSON KEY OUT      seal the JSON text (a file path or '-' for stdin)
                                      into a new envelope file at OUT
  sync_peer.py seal-raw TEXT KEY OUT  seal TEXT byte for byte, whatever it holds
  sync_peer.py seal-with JSON KEY OUT [--tag-bytes N] [--nonce-bytes N]
                                      seal, then cut or extend the nonce or tag
  sync_peer.py open-carrier DIR KEY   check every part file against the manifest's
                                      descriptor, open the manifest and every part, and
                                      print {"manifest", "parts"} as canonical JSON
  sync_peer.py reseal-manifest DIR KEY JSON
                                      replace the carrier's manifest by JSON, sealed
  sync_peer.py reseal-part DIR KEY INDEX JSON [--tag-bytes N]
                                      replace part INDEX by the JSON part, sealed, and
                                      reseal the manifest with the new file's descriptor
  sync_peer.py each FILE              run each line of FILE (words split as a shell splits
                                      them) as one of the commands above, in order, in this
                                      one process; stop at the first that fails

Exit status 0 on success; 1 with a message on stderr when the envelope does not open.
"""
import base64
import hashlib
import json
import os
import shlex
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.exceptions import InvalidTag

SCHEMA = "orvanel.sync.envelope.v1"
ALGORITHM = "AES-256-GCM"


def canonical(value):
    """Sorted keys, compact, "/" written as "\\/", non-ASCII raw."""
    text = json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    return text.replace("/", "\\/")


def load_key(path):
    text = open(path, "rb").read().decode("utf-8").strip()
    if len(text) != 64:
        raise SystemExit("key must hold 64 hexadecimal digits")
    return bytes.fromhex(text)


def b64(data):
    return base64.b64encode(data).decode("ascii")


def write_private(path, data):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "wb") as out:
        out.write(data)


def seal_bytes(plaintext, key, nonce_bytes=12, tag_bytes=16):
    nonce = os.urandom(12)
    sealed = AESGCM(key).encrypt(nonce, plaintext, SCHEMA.encode("utf-8"))
    ciphertext, tag = sealed[:-16], sealed[-16:]
    if nonce_bytes != 12:
        nonce = (nonce + b"\0" * nonce_bytes)[:nonce_bytes]
    tag = tag[:tag_bytes]
    envelope = {
        "schema": SCHEMA,
        "algorithm": ALGORITHM,
        "nonce": b64(nonce),
        "ciphertext": b64(ciphertext),
        "tag": b64(tag),
    }
    return canonical(envelope).encode("utf-8")


def open_envelope(data, key):
    envelope = json.loads(data)
    if envelope.get("schema") != SCHEMA or envelope.get("algorithm") != ALGORITHM:
        raise SystemExit("not a sync envelope")
    nonce = base64.b64decode(envelope["nonce"], validate=True)
    ciphertext = base64.b64decode(envelope["ciphertext"], validate=True)
    tag = base64.b64decode(envelope["tag"], validate=True)
    if len(nonce) != 12 or len(tag) != 16:
        raise SystemExit("nonce or tag of the wrong size")
    try:
        return AESGCM(key).decrypt(nonce, ciphertext + tag, SCHEMA.encode("utf-8"))
    except InvalidTag:
        raise SystemExit("the envelope does not authenticate")


MANIFEST = "manifest.orvanel-sync"


def part_name(index):
    return "part-%06d.orvanel-sync" % index


def replace_private(path, data):
    if os.path.lexists(path):
        os.unlink(path)
    write_private(path, data)


def open_carrier(folder, key):
    manifest = json.loads(open_envelope(open(os.path.join(folder, MANIFEST), "rb").read(), key))
    parts = []
    for position, descriptor in enumerate(manifest["parts"]):
        if descriptor["index"] != position or descriptor["name"] != part_name(position):
            raise SystemExit("part descriptor %d is out of place" % position)
        data = open(os.path.join(folder, descriptor["name"]), "rb").read()
        if len(data) != descriptor["ciphertext_bytes"]:
            raise SystemExit("part %d has another size" % position)
        if hashlib.sha256(data).hexdigest() != descriptor["ciphertext_sha256"]:
            raise SystemExit("part %d has another digest" % position)
        part = json.loads(open_envelope(data, key))
        if sorted(part) != ["carrier_id", "content", "index", "kind", "schema"]:
            raise SystemExit("part %d has other keys" % position)
        if part["carrier_id"] != manifest["carrier_id"] or part["index"] != position:
            raise SystemExit("part %d belongs elsewhere" % position)
        parts.append(part)
    return {"manifest": manifest, "parts": parts}


def reseal_part(folder, key, index, part, tag_bytes):
    manifest = json.loads(open_envelope(open(os.path.join(folder, MANIFEST), "rb").read(), key))
    data = seal_bytes(canonical(part).encode("utf-8"), key, 12, tag_bytes)
    name = part_name(index)
    replace_private(os.path.join(folder, name), data)
    for descriptor in manifest["parts"]:
        if descriptor["index"] == index:
            descriptor["ciphertext_bytes"] = len(data)
            descriptor["ciphertext_sha256"] = hashlib.sha256(data).hexdigest()
    replace_private(os.path.join(folder, MANIFEST),
                    seal_bytes(canonical(manifest).encode("utf-8"), key))


def read_json_argument(argument):
    text = sys.stdin.read() if argument == "-" else open(argument, encoding="utf-8").read()
    return json.loads(text)


def main(argv):
    if len(argv) >= 3 and argv[0] == "open":
        plaintext = open_envelope(open(argv[1], "rb").read(), load_key(argv[2]))
        sys.stdout.write(canonical(json.loads(plaintext)) + "\n")
        return 0
    if len(argv) == 4 and argv[0] == "seal":
        payload = canonical(read_json_argument(argv[1])).encode("utf-8")
        write_private(argv[3], seal_bytes(payload, load_key(argv[2])))
        return 0
    if len(argv) == 4 and argv[0] == "seal-raw":
        write_private(argv[3], seal_bytes(argv[1].encode("utf-8"), load_key(argv[2])))
        return 0
    if len(argv) >= 4 and argv[0] == "seal-with":
        options = dict(zip(argv[4::2], argv[5::2]))
        payload = canonical(read_json_argument(argv[1])).encode("utf-8")
        write_private(argv[3], seal_bytes(payload, load_key(argv[2]),
                                          int(options.get("--nonce-bytes", 12)),
                                          int(options.get("--tag-bytes", 16))))
        return 0
    if len(argv) == 3 and argv[0] == "open-carrier":
        sys.stdout.write(canonical(open_carrier(argv[1], load_key(argv[2]))) + "\n")
        return 0
    if len(argv) == 4 and argv[0] == "reseal-manifest":
        payload = canonical(read_json_argument(argv[3])).encode("utf-8")
        replace_private(os.path.join(argv[1], MANIFEST), seal_bytes(payload, load_key(argv[2])))
        return 0
    if len(argv) >= 5 and argv[0] == "reseal-part":
        options = dict(zip(argv[5::2], argv[6::2]))
        reseal_part(argv[1], load_key(argv[2]), int(argv[3]), read_json_argument(argv[4]),
                    int(options.get("--tag-bytes", 16)))
        return 0
    if len(argv) == 2 and argv[0] == "each":
        for line in open(argv[1], encoding="utf-8"):
            words = shlex.split(line)
            status = main(words) if words else 0
            if status != 0:
                return status
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
