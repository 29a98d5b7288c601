#!/usr/bin/env python3
"""Load on litvis serve over loopback, bounded in count and time: clients
asking for entries over kept-alive connections, screen sessions touring the
program (a key, then the time to its new screen), and slow clients that
send half a request and hold it. Prints errors, entry requests per second,
their p99, the key-to-screen p99 and the memory of each session.

Usage: serve_load.py LITVIS [CLIENTS SESSIONS SLOW SECONDS]"""

import asyncio
import base64
import os
import random
import signal
import struct
import subprocess
import sys
import time

LITVIS = sys.argv[1]
CLIENTS = int(sys.argv[2]) if len(sys.argv) > 2 else 64
SESSIONS = int(sys.argv[3]) if len(sys.argv) > 3 else 16
SLOW = int(sys.argv[4]) if len(sys.argv) > 4 else 200
SECONDS = float(sys.argv[5]) if len(sys.argv) > 5 else 5.0
KEYS_PER_SESSION = 40


def percentile(values, share):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * share))]


def p99(values):
    return percentile(values, 0.99)


async def read_response(reader):
    head = await reader.readuntil(b"\r\n\r\n")
    status = int(head.split(b" ", 2)[1])
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    await reader.readexactly(length)
    return status


async def entry_client(host, port, count, stop, latencies, errors):
    reader, writer = await asyncio.open_connection(host, port)
    while time.monotonic() < stop:
        number = random.randint(1, count)
        started = time.monotonic()
        writer.write(b"GET /api/entries/%d HTTP/1.1\r\nHost: %s:%d\r\n\r\n"
                     % (number, host.encode(), port))
        try:
            status = await read_response(reader)
        except (asyncio.IncompleteReadError, ConnectionError):
            errors.append("entry connection closed")
            reader, writer = await asyncio.open_connection(host, port)
            continue
        latencies.append(time.monotonic() - started)
        if status != 200:
            errors.append("entry status %d" % status)
    writer.close()


async def ws_message(reader):
    """One whole server message (the server never masks)."""
    data = b""
    while True:
        first, second = await reader.readexactly(2)
        length = second & 0x7F
        if length == 126:
            length = struct.unpack(">H", await reader.readexactly(2))[0]
        elif length == 127:
            length = struct.unpack(">Q", await reader.readexactly(8))[0]
        payload = await reader.readexactly(length)
        opcode = first & 0x0F
        if opcode == 8:
            return None
        if opcode in (9, 10):
            continue
        data += payload
        if first & 0x80:
            return data


def ws_frame(text):
    payload = text.encode()
    mask = os.urandom(4)
    masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    return bytes([0x81, 0x80 | len(payload)]) + mask + masked


async def session(host, port, count, latencies, errors):
    reader, writer = await asyncio.open_connection(host, port)
    key = base64.b64encode(os.urandom(16)).decode()
    writer.write(("GET /ws/screen HTTP/1.1\r\nHost: {h}:{p}\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: {k}\r\n"
                  "Origin: http://{h}:{p}\r\n\r\n").format(h=host, p=port, k=key).encode())
    head = await reader.readuntil(b"\r\n\r\n")
    if b" 101 " not in head.split(b"\r\n")[0]:
        errors.append("session refused: %s" % head.split(b"\r\n")[0].decode())
        writer.close()
        return
    wait = 0
    message = await ws_message(reader)
    wait = message[4] | (message[5] << 8)
    # The tour: the disk swap, then entries one after another through their
    # pages to the graph and back.
    replies = [""]
    while len(replies) < KEYS_PER_SESSION:
        replies += [str(random.randint(1, count))] + [""] * 4
    for reply in replies[:KEYS_PER_SESSION]:
        started = time.monotonic()
        writer.write(ws_frame(reply + "\r"))
        while True:
            message = await ws_message(reader)
            if message is None:
                errors.append("session closed")
                return
            if message[:1] == b"S" and (message[4] | (message[5] << 8)) != wait:
                wait = message[4] | (message[5] << 8)
                break
        latencies.append(time.monotonic() - started)
    writer.close()


async def slow_client(host, port, stop, closed):
    reader, writer = await asyncio.open_connection(host, port)
    writer.write(b"GET /api/catalog HTTP/1.1\r\nHost: ")
    try:
        await asyncio.wait_for(reader.read(1), timeout=max(0.1, stop - time.monotonic()))
        closed.append(1)
    except asyncio.TimeoutError:
        pass
    writer.close()


def session_memory(server_pid):
    sizes = []
    for child in subprocess.run(["pgrep", "-P", str(server_pid)], capture_output=True,
                                text=True).stdout.split():
        try:
            with open("/proc/%s/status" % child) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        sizes.append(int(line.split()[1]))
        except OSError:
            pass
    return sizes


async def main():
    # One address is every client here: its share of connections is
    # raised, as a lab's proxy would need too.
    pin = ["taskset", "-c", os.environ["SERVER_CORE"]] if os.environ.get("SERVER_CORE") else []
    server = subprocess.Popen(pin + [LITVIS, "serve", "--listen", "127.0.0.1:0",
                                     "--sessions", str(max(SESSIONS, 1)), "--per-client", "65536",
                                     "--access-log", "off"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    url = server.stdout.readline().decode().strip()
    host, port = "127.0.0.1", int(url.rsplit(":", 1)[1].strip("/"))
    try:
        reader, writer = await asyncio.open_connection(host, port)
        writer.write(b"GET /api/catalog HTTP/1.1\r\nHost: %s:%d\r\n\r\n" % (host.encode(), port))
        head = await reader.readuntil(b"\r\n\r\n")
        length = int([l for l in head.split(b"\r\n") if l.lower().startswith(b"content-length")][0].split(b":")[1])
        count = (await reader.readexactly(length)).count(b'"number"')
        writer.close()
        # Every entry once before the clock starts: the first request for an
        # entry reads and analyses it, every later one is served as made.
        for number in range(1, count + 1):
            r, w = await asyncio.open_connection(host, port)
            w.write(b"GET /api/entries/%d HTTP/1.1\r\nHost: %s:%d\r\nConnection: close\r\n\r\n"
                    % (number, host.encode(), port))
            await read_response(r)
            w.close()

        errors, entry_latencies, key_latencies, closed = [], [], [], []
        stop = time.monotonic() + SECONDS
        started = time.monotonic()
        slow = [asyncio.create_task(slow_client(host, port, stop, closed)) for _ in range(SLOW)]
        sessions = [asyncio.create_task(session(host, port, count, key_latencies, errors))
                    for _ in range(SESSIONS)]
        await asyncio.sleep(0.5)
        memory = session_memory(server.pid)
        clients = [asyncio.create_task(entry_client(host, port, count, stop, entry_latencies, errors))
                   for _ in range(CLIENTS)]
        await asyncio.wait_for(asyncio.gather(*clients, *sessions), timeout=SECONDS + 60)
        elapsed = time.monotonic() - started
        await asyncio.wait_for(asyncio.gather(*slow), timeout=30)
    finally:
        server.send_signal(signal.SIGTERM)
        status = server.wait(timeout=30)
    if CLIENTS:
        print("serve, %d clients asking for entries  %.0f requests/s, p99 %.2f ms"
              % (CLIENTS, len(entry_latencies) / elapsed, p99(entry_latencies) * 1000))
    print("serve, %d screen sessions touring     key to its screen p50 %.2f ms, p99 %.2f ms (%d keys)"
          % (SESSIONS, percentile(key_latencies, 0.5) * 1000, p99(key_latencies) * 1000,
             len(key_latencies)))
    if SLOW:
        print("serve, %d slow clients held           %d closed early by the server"
              % (SLOW, len(closed)))
    if memory:
        print("serve, memory per screen session      %d KiB resident (largest of %d)"
              % (max(memory), len(memory)))
    print("serve, errors                          %d%s" % (len(errors), (": " + "; ".join(sorted(set(errors))[:5])) if errors else ""))
    print("serve, status after SIGTERM            %d" % status)


asyncio.run(main())
