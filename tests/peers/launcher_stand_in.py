#!/usr/bin/python3
"""A stand-in for the launcher's `serve --socket PATH`, for tests run where the launcher is
not built: like the engine service it refuses a socket folder open to group or others,
listens on the socket, answers every connection with {"ok":true}, and removes the socket
when it ends on SIGTERM."""
import os
import signal
import socket
import stat
import sys

arguments = sys.argv[1:]
if not arguments or arguments[0] != "serve" or "--socket" not in arguments:
    sys.exit(64)
path = arguments[len(arguments) - 1 - arguments[::-1].index("--socket") + 1]
folder = os.path.dirname(path)
info = os.lstat(folder)
if not stat.S_ISDIR(info.st_mode) or info.st_uid != os.geteuid() or info.st_mode & 0o077:
    sys.stderr.write("socket folder is not owner-only\n")
    sys.exit(1)

server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(path)
server.listen(4)


def leave(number, frame):
    try:
        os.unlink(path)
    except OSError:
        pass
    os._exit(0)


signal.signal(signal.SIGTERM, leave)
while True:
    connection, _ = server.accept()
    connection.sendall(b'{"ok":true}\n')
    connection.close()
