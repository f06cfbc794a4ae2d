#!/usr/bin/python3
"""A raw client of the local service for tests: writes bytes exactly as asked.

raw_request.py SOCKET LINE                 send LINE and a line feed, print the reply line
raw_request.py --half-close SOCKET LINE    send LINE without a line feed, then close the write side
raw_request.py --pad-to N SOCKET LINE      pad LINE with blanks to exactly N bytes before the line feed
raw_request.py --silent SOCKET             send nothing, print the reply line
raw_request.py --hold N --seconds S SOCKET open N idle connections, print "ready", keep them S
                                           seconds, then close them; connections that cannot be
                                           made within --connect-timeout seconds (3 unless
                                           given) are counted and skipped; with
                                           --keep-alive a blank every second keeps each read alive
raw_request.py --sent FILE SOCKET LINE     as the first form, and create FILE once LINE is sent
"""
import argparse
import socket
import sys
import time


def read_reply(connection):
    data = b""
    while not data.endswith(b"\n"):
        chunk = connection.recv(65536)
        if not chunk:
            break
        data += chunk
    return data.split(b"\n", 1)[0]


def connect(path, timeout):
    connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    connection.settimeout(timeout)
    connection.connect(path)
    return connection


def hold(path, count, seconds, keep_alive, connect_timeout):
    held, failed = [], 0
    for _ in range(count):
        try:
            held.append(connect(path, connect_timeout))
        except OSError:
            failed += 1
    print("ready", len(held), failed, flush=True)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        time.sleep(min(1.0, max(0.0, end - time.monotonic())))
        for connection in held if keep_alive else []:
            try:
                connection.send(b" ")
            except OSError:
                pass
    for connection in held:
        connection.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--half-close", action="store_true")
    parser.add_argument("--pad-to", type=int)
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--hold", type=int)
    parser.add_argument("--seconds", type=float, default=1.0)
    parser.add_argument("--keep-alive", action="store_true")
    parser.add_argument("--connect-timeout", type=float, default=3.0)
    parser.add_argument("--sent")
    parser.add_argument("socket")
    parser.add_argument("line", nargs="?", default="")
    options = parser.parse_args()

    if options.hold is not None:
        hold(options.socket, options.hold, options.seconds, options.keep_alive, options.connect_timeout)
        return
    connection = connect(options.socket, 60)
    line = options.line.encode()
    if options.pad_to is not None:
        line += b" " * (options.pad_to - len(line))
    if not options.silent:
        if options.half_close:
            connection.sendall(line)
            connection.shutdown(socket.SHUT_WR)
        else:
            connection.sendall(line + b"\n")
    if options.sent is not None:
        open(options.sent, "w").close()
    sys.stdout.buffer.write(read_reply(connection) + b"\n")


if __name__ == "__main__":
    main()
