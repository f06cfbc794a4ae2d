#!/usr/bin/python3
"""A stand-in for the realtime speech service, for tests.

Serves the protocol over TLS on 127.0.0.1 and records every upgrade request, header and
frame it receives, one flushed JSON line per fact, so checks can assert the bytes on the
wire. Its behaviour comes from an optional JSON script (see the keys below).

  realtime_service.py --cert FILE --key FILE --port-file FILE --record FILE [--script FILE]

Script keys: "refuse" (a status, or a list per connection whose last entry repeats),
"confirm" (false: never answer session.update), "setup_error" (text: the first
session.update of connection 1 gets an error instead), "close_on_setup" ([code, reason] on
the first session.update of every connection, or [code, reason, N] on connections 1 to N only), "rules" (list of {"when", "conn", "do"}).
A rule may also hold "contains" (a text the received frame must contain for it to fire)
and "once" (true: it fires at most once, across all connections).
Runs until SIGTERM, then exits 0.
"""
import argparse
import asyncio
import base64
import http
import json
import math
import os
import signal
import ssl
import struct
import time

import websockets
import websockets.exceptions
import websockets.server


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def tone(count, start):
    """`count` bytes of the 440 Hz test tone, from sample `start` on."""
    samples = []
    for n in range(start, start + count // 2):
        samples.append(round(8192 * math.sin(2 * math.pi * 440 * n / 24000)))
    return struct.pack("<%dh" % len(samples), *samples)


class Service:
    def __init__(self, record_path, script):
        self.record_file = open(record_path, "a", encoding="utf-8")
        self.script = script
        self.connections = 0
        self.setup_error_sent = False
        self.fired_once = set()

    def record(self, fact):
        fact["t"] = time.monotonic()
        self.record_file.write(compact(fact) + "\n")
        self.record_file.flush()

    def refusal(self, conn):
        refuse = self.script.get("refuse")
        if isinstance(refuse, list):
            if not refuse:
                return None
            return refuse[min(conn, len(refuse)) - 1]
        return refuse

    async def send(self, ws, event, binary=False):
        text = compact(event)
        await ws.send(text.encode("utf-8") if binary else text)
        kind = event.get("type") if isinstance(event, dict) else None
        self.record({"event": "sent", "conn": ws.conn, "type": kind if isinstance(kind, str) else "raw"})

    async def run_actions(self, ws, actions):
        try:
            for action in actions:
                if "send" in action:
                    await self.send(ws, action["send"])
                elif "send_binary" in action:
                    await self.send(ws, action["send_binary"], binary=True)
                elif "send_raw" in action:
                    await ws.send(action["send_raw"])
                    self.record({"event": "sent", "conn": ws.conn, "type": "raw"})
                elif "pad" in action:
                    head, tail = '{"type":"padding","data":"', '"}'
                    size = max(0, action["pad"] - len(head) - len(tail))
                    await ws.send(head + "x" * size + tail)
                    self.record({"event": "sent", "conn": ws.conn, "type": "padding"})
                elif "sleep_ms" in action:
                    await asyncio.sleep(action["sleep_ms"] / 1000)
                elif "close" in action:
                    code, reason = action["close"]
                    await ws.close(code, reason)
                elif "abort" in action:
                    ws.transport.abort()
                elif "audio" in action:
                    audio = action["audio"]
                    sample = 0
                    for index in range(audio.get("count", 1)):
                        chunk = tone(audio["bytes"], sample)
                        sample += audio["bytes"] // 2
                        await self.send(ws, {"type": "response.output_audio.delta", "item_id": audio["item_id"],
                                             "delta": base64.b64encode(chunk).decode("ascii")})
                        if audio.get("gap_ms") and index + 1 < audio.get("count", 1):
                            await asyncio.sleep(audio["gap_ms"] / 1000)
        except websockets.exceptions.ConnectionClosed:
            pass

    def fire(self, ws, when, text=""):
        for index, rule in enumerate(self.script.get("rules", [])):
            if rule.get("when") != when:
                continue
            if "conn" in rule and rule["conn"] != ws.conn:
                continue
            if "contains" in rule and rule["contains"] not in text:
                continue
            if rule.get("once") is True:
                if index in self.fired_once:
                    continue
                self.fired_once.add(index)
            asyncio.get_running_loop().create_task(self.run_actions(ws, rule.get("do", [])))

    async def handle(self, ws, path=None):
        first_update = True
        try:
            async for message in ws:
                binary = isinstance(message, bytes)
                text = message.decode("utf-8", "replace") if binary else message
                self.record({"event": "received", "conn": ws.conn, "binary": binary, "text": text})
                try:
                    event = json.loads(text)
                except ValueError:
                    continue
                kind = event.get("type") if isinstance(event, dict) else None
                if kind == "session.update":
                    was_first, first_update = first_update, False
                    closing = self.script.get("close_on_setup")
                    if was_first and closing and (len(closing) < 3 or ws.conn <= closing[2]):
                        await ws.close(closing[0], closing[1])
                        break
                    if was_first and ws.conn == 1 and self.script.get("setup_error") and not self.setup_error_sent:
                        self.setup_error_sent = True
                        await self.send(ws, {"type": "error", "error": {
                            "type": "invalid_request_error", "code": "invalid_value",
                            "message": self.script["setup_error"]}})
                        continue
                    if self.script.get("confirm", True) is False:
                        continue
                    await self.send(ws, {"type": "session.updated", "session": event.get("session")})
                    if was_first:
                        self.fire(ws, "ready")
                if isinstance(kind, str):
                    self.fire(ws, kind, text)
        except websockets.exceptions.ConnectionClosed:
            pass
        finally:
            await ws.wait_closed()
            code = ws.close_code if ws.close_code is not None else 1006
            self.record({"event": "closed", "conn": ws.conn, "code": code, "reason": ws.close_reason or ""})


def protocol_for(service):
    class Protocol(websockets.server.WebSocketServerProtocol):
        async def process_request(self, path, request_headers):
            service.connections += 1
            self.conn = service.connections
            fact = {"event": "connection", "conn": self.conn, "path": path,
                    "headers": {name.lower(): value for name, value in request_headers.raw_items()}}
            status = service.refusal(self.conn)
            if status:
                fact["refused"] = status
                service.record(fact)
                return http.HTTPStatus(status), [], b"refused\n"
            service.record(fact)
            return None
    return Protocol


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--script")
    args = parser.parse_args()
    script = {}
    if args.script:
        with open(args.script, encoding="utf-8") as f:
            script = json.load(f)
    service = Service(args.record, script)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    stop = asyncio.get_running_loop().create_future()
    asyncio.get_running_loop().add_signal_handler(signal.SIGTERM, stop.set_result, None)
    async with websockets.serve(service.handle, "127.0.0.1", 0, ssl=context, compression=None,
                                ping_interval=None, max_size=None, create_protocol=protocol_for(service)) as server:
        port = server.sockets[0].getsockname()[1]
        staged = args.port_file + ".tmp"
        with open(staged, "w") as f:
            f.write("%d\n" % port)
        os.rename(staged, args.port_file)
        await stop


if __name__ == "__main__":
    asyncio.run(main())
