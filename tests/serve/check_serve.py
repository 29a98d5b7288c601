#!/usr/bin/env python3
"""litvis serve from the outside, over raw loopback sockets: the API's bytes
against what list and export write, hostile requests, the limits, the
screen-session count and the end on SIGTERM.

Usage: check_serve.py LITVIS CASE   (CASE: bytes, hostile, slow, sessions,
stop, exposed, crowd, log, descriptors, hangup, handshake). Each case starts
its own server on a free loopback port."""

import base64
import json
import math
import urllib.parse
import os
import re
import resource
import struct
import threading
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

LITVIS = os.path.abspath(sys.argv[1])
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
DEADLINE = 30  # seconds any one wait may take on a loaded machine


class Server:
    def __init__(self, *args, env=None, preexec_fn=None, stderr=subprocess.PIPE):
        self.process = subprocess.Popen(
            [LITVIS, "serve", "--listen", "127.0.0.1:0", *args],
            stdout=subprocess.PIPE, stderr=stderr, env=env, preexec_fn=preexec_fn)
        line = self.process.stdout.readline().decode()
        if not line.startswith("http://"):
            raise SystemExit("the server printed no address: %r %r"
                             % (line, self.process.stderr.read()))
        self.url = line.strip()
        self.port = int(self.url.rsplit(":", 1)[1].strip("/"))
        self.host = "127.0.0.1:%d" % self.port

    def stop(self, how=signal.SIGTERM):
        self.process.send_signal(how)
        status = self.process.wait(timeout=DEADLINE)
        log = self.process.stderr.read() if self.process.stderr else b""
        return status, log.decode("utf-8", "replace")

    def children(self):
        return subprocess.run(["pgrep", "-P", str(self.process.pid)], capture_output=True,
                              text=True).stdout.split()


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=DEADLINE)
    return s


def read_response(s):
    """Status, headers (lower-case names) and body of one response."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    if not lines or not lines[0].startswith("HTTP/1.1 "):
        return None, {}, b""
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0"))
    if status != 101:
        while len(body) < length:
            chunk = s.recv(65536)
            if not chunk:
                break
            body += chunk
    return status, headers, body


def request(port, raw):
    with connect(port) as s:
        s.sendall(raw)
        return read_response(s)


def get(server, target, host=None, method="GET", extra=b""):
    """`extra`: more header lines, or header lines, the blank line and a body."""
    raw = ("%s %s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n"
           % (method, target, server.host if host is None else host)).encode("latin-1") + extra
    if b"\r\n\r\n" not in raw:
        raw += b"\r\n"
    return request(server.port, raw)


def post_form(server, target, files):
    """POSTs `files` ((name, bytes), ...) as multipart/form-data, as a browser does."""
    boundary = b"----litvisform7MA4YWxkTrZu0gW"
    body = b""
    for name, data in files:
        body += (b"--" + boundary + b"\r\nContent-Disposition: form-data; name=\"file\"; "
                 b"filename=\"" + name.encode() + b"\"\r\nContent-Type: application/octet-stream"
                 b"\r\n\r\n" + data + b"\r\n")
    body += b"--" + boundary + b"--\r\n"
    return get(server, target, method="POST",
               extra=b"Content-Type: multipart/form-data; boundary=" + boundary +
                     b"\r\nContent-Length: %d\r\n\r\n" % len(body) + body)


def upgrade_request(server, origin, host=None):
    lines = ["GET /ws/screen HTTP/1.1", "Host: " + (server.host if host is None else host),
             "Upgrade: websocket", "Connection: Upgrade",
             "Sec-WebSocket-Version: 13", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="]
    if origin is not None:
        lines.append("Origin: " + origin)
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def run(*args, env=None):
    return subprocess.run([LITVIS, *args], check=True, capture_output=True, env=env).stdout


failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def undated(pdf):
    """A PDF without the second it was made in, the one byte run that two
    runs of export itself do not share."""
    return re.sub(rb"/CreationDate \(D:\d{14}Z\)", b"/CreationDate ()", pdf)


def case_bytes():
    env = None
    server = Server()
    try:
        status, headers, body = get(server, "/api/catalog")
        check(status == 200 and body == run("list", "--format", "json"),
              "/api/catalog is not what list --format json prints")
        check(headers.get("content-type") == "application/json", "/api/catalog content type")
        status, _, body = get(server, "/api/catalog?find=kaolinite")
        check(body == run("list", "--format", "json", "--find", "kaolinite"),
              "/api/catalog?find= is not what list --find prints")
        status, _, body = get(server, "/api/catalog?find=%E3%82%AB%E3%82%AA%E3%83%AA%E3%83%8A%E3%82%A4%E3%83%88")
        check(status == 200 and body == run("list", "--format", "json", "--find", "カオリナイト"),
              "a percent-encoded search is not list --find's")
        status, _, body = get(server, "/api/catalog?find=no+such+thing+anywhere")
        check(status == 200 and json.loads(body) == [], "a search that finds nothing is not []")
        count = len(json.loads(run("list", "--format", "json")))
        types = {".json": "application/json", ".svg": "image/svg+xml", ".pdf": "application/pdf",
                 ".png": "image/png", ".spectrum.csv": "text/csv; charset=utf-8",
                 ".bands.csv": "text/csv; charset=utf-8"}
        routes = {".json": "", ".svg": "/figure.svg", ".pdf": "/figure.pdf",
                  ".png": "/figure.png", ".spectrum.csv": "/spectrum.csv",
                  ".bands.csv": "/bands.csv"}
        with tempfile.TemporaryDirectory() as out:
            for number in sorted({1, 2, count}):
                run("export", "--entry", str(number), "--format", "csv,json,svg,pdf,png",
                    "--out", out, "--replace", env=env)
                stem = [n for n in os.listdir(out) if n.startswith("%03d-" % number)][0]
                stem = stem.split(".")[0]
                for extension, route in routes.items():
                    status, headers, body = get(server, "/api/entries/%d%s" % (number, route))
                    with open(os.path.join(out, stem + extension), "rb") as f:
                        wanted = f.read()
                    if extension == ".pdf":
                        body, wanted = undated(body), undated(wanted)
                    where = next((i for i, (a, b) in enumerate(zip(body, wanted)) if a != b),
                                 min(len(body), len(wanted)))
                    check(status == 200 and body == wanted,
                          "entry %d%s differs from export's %s at byte %d: %r against %r"
                          % (number, route, stem + extension, where, body[where - 40:where + 40],
                             wanted[where - 40:where + 40]))
                    check(headers.get("content-type") == types[extension],
                          "entry %d%s has content type %s" % (number, route,
                                                              headers.get("content-type")))
                    check(stem + extension in headers.get("content-disposition", ""),
                          "entry %d%s is not named %s" % (number, route, stem + extension))
        # A spectrum file posted is matched as litvis match matches it,
        # named as the page names it.
        with tempfile.TemporaryDirectory() as out:
            run("export", "--entry", "2", "--format", "csv", "--out", out)
            name = [n for n in os.listdir(out) if n.endswith(".spectrum.csv")][0]
            with open(os.path.join(out, name), "rb") as f:
                spectrum = f.read()
            for query, args in [("top=3", ["--top", "3"]),
                                ("top=2&mixtures=1", ["--top", "2", "--mixtures"]),
                                ("top=3&sensor=worldview3", ["--top", "3", "--sensor", "worldview3"]),
                                ("top=3&sensor=none", ["--top", "3"])]:
                status, headers, body = get(
                    server, "/api/match?%s&name=%s" % (query, name), method="POST",
                    extra=b"Content-Length: %d\r\n\r\n" % len(spectrum) + spectrum)
                wanted = subprocess.run([LITVIS, "match", "--format", "json", *args, name],
                                        cwd=out, capture_output=True, check=True).stdout
                check(status == 200 and body == wanted,
                      "POST /api/match?%s is not what litvis match prints" % query)
                check(headers.get("content-type") == "application/json", "match content type")
            # A sensor is one of the built-in ones: a file of responses on
            # the server is no page's to name.
            for sensor in ["nosuch", urllib.parse.quote("/etc/passwd"), ""]:
                status, _, body = get(
                    server, "/api/match?sensor=%s&name=%s" % (sensor, name), method="POST",
                    extra=b"Content-Length: %d\r\n\r\n" % len(spectrum) + spectrum)
                check((status, sensor) == (200, "") or
                      (status == 400 and b"worldview3" in body and b"passwd" not in body),
                      "sensor=%s gave %s %r" % (sensor, status, body))
        status, _, body = get(server, "/api/match?name=x.csv", method="POST",
                              extra=b"Content-Length: 12\r\n\r\nnot spectra\n")
        check(status == 422 and b"error" in body, "a file that is no spectrum gave %s" % status)
        error = json.loads(body).get("error", "")
        check("x.csv" in error and "litvis-match" not in error
              and tempfile.gettempdir() + "/" not in error,
              "a refused upload's error names more than the upload: %r" % error)
        status, _, body = get(server, "/api/match?name=x.hdr", method="POST",
                              extra=b"Content-Length: 12\r\n\r\nnot spectra\n")
        check(status == 422 and b"x.hdr" in body, "a header alone gave %s: %r" % (status, body))
        # An ENVI library comes as two files: sent together as a form, the
        # pair is matched as litvis match matches the two side by side.
        envi = os.path.join(FIXTURES, "sources", "envi")
        pair = [(n, open(os.path.join(envi, n), "rb").read())
                for n in ["beckman_le.sli", "beckman_le.hdr"]]
        for query, args in [("top=3", ["--top", "3"]),
                            ("top=2&sensor=aster", ["--top", "2", "--sensor", "aster"])]:
            status, _, body = post_form(server, "/api/match?" + query, pair)
            wanted = subprocess.run([LITVIS, "match", "--format", "json", *args, "beckman_le.sli"],
                                    cwd=envi, capture_output=True, check=True).stdout
            check(status == 200 and body == wanted,
                  "the .sli and .hdr posted as a form (%s) are not what litvis match prints: %s %r"
                  % (query, status, body[:200]))
        status, _, body = post_form(server, "/api/match", pair[1:])
        check(status == 422 and b"beckman_le.hdr" in body,
              "a header alone in a form gave %s: %r" % (status, body))
        status, _, body = post_form(server, "/api/match", pair[:1])
        check(status == 422 and b"beckman_le" in body,
              "a library without its header gave %s: %r" % (status, body))
    finally:
        status, log = server.stop()
    check(status == 0, "the server ended with %s" % status)
    check('"GET /api/catalog" 200' in log, "the log has no line for a request")


# Requests that must be refused, and how. Nothing they name is ever opened.
HOSTILE = [
    ("traversal", "GET /../../etc/passwd", 400),
    ("encoded traversal", "GET /%2e%2e/%2e%2e/etc/passwd", 400),
    ("double-encoded traversal", "GET /assets/%252e%252e%252fCMakeLists.txt", 400),
    ("encoded slash", "GET /assets/..%2f..%2fREADME.md", 400),
    ("backslash", "GET /assets/..\\..\\README.md", 400),
    ("overlong dot", "GET /%c0%ae%c0%ae/etc/passwd", 400),
    ("encoded NUL", "GET /api/entries/1%00.json", 400),
    ("NUL in the path", "GET /api/entries/1\0", 400),
    ("a host file", "GET /etc/passwd", 404),
    ("a source file", "GET /assets/catalog.cpp", 404),
    ("a page through assets", "GET /assets/index.html", 404),
    ("entry 0", "GET /api/entries/0", 404),
    ("entry past the end", "GET /api/entries/9999", 404),
    ("entry with a sign", "GET /api/entries/-1", 404),
    ("entry with a leading zero", "GET /api/entries/01", 404),
    ("entry far out of range", "GET /api/entries/99999999999999999999", 404),
    ("an unknown file of an entry", "GET /api/entries/1/figure.exe", 404),
    ("an entry file as a folder", "GET /api/entries/1/bands.csv/x", 404),
    ("a page by POST", "POST /", 405),
    ("the catalogue by DELETE", "DELETE /api/catalog", 405),
    ("match by GET", "GET /api/match", 405),
    ("the socket without an upgrade", "GET /ws/screen", 426),
    ("a bad query escape", "GET /api/catalog?find=%zz", 400),
]


def case_hostile():
    server = Server()
    try:
        for name, line, wanted in HOSTILE:
            method, target = line.split(" ", 1)
            raw = ("%s %s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"
                   % (method, target, server.host)).encode("latin-1")
            status, headers, _ = request(server.port, raw)
            check(status == wanted, "%s: %s gave %s, not %s" % (name, line, status, wanted))
            check(headers.get("x-content-type-options") == "nosniff", "%s: no nosniff" % name)
        # Names that may have been rebound to this machine.
        for host in ["evil.example", "evil.example:%d" % server.port, "127.0.0.1:1",
                     "localhost.evil.example", ""]:
            status, _, _ = get(server, "/api/catalog", host=host)
            check(status == 421, "Host %r gave %s, not 421" % (host, status))
        for host in ["localhost:%d" % server.port, "127.0.0.1:%d" % server.port,
                     "LOCALHOST:%d" % server.port]:
            status, _, _ = get(server, "/api/catalog", host=host)
            check(status == 200, "Host %r gave %s, not 200" % (host, status))
        # A WebSocket opens only from the server's own page.
        for origin, wanted in [("http://evil.example", 403), (None, 403),
                               ("http://localhost:%d" % server.port, 403),
                               ("https://evil.example", 403), ("null", 403)]:
            status, _, _ = request(server.port, upgrade_request(server, origin))
            check(status == wanted, "Origin %r gave %s, not %s" % (origin, status, wanted))
        status, _, _ = request(server.port, upgrade_request(server, "http://evil.example",
                                                           host="evil.example"))
        check(status == 421, "a socket for another host gave %s" % status)
        status, _, _ = request(server.port, upgrade_request(server, "http://" + server.host)
                               .replace(b"/ws/screen", b"/ws/screen?a"))
        check(status == 400, "a socket with a query gave %s" % status)
        # One Host: none, or two, is no request (a proxy and this server
        # could read different ones).
        for heads, wanted in [(b"", 400), (b"Host: %s\r\nHost: evil.example\r\n" % server.host.encode(), 400),
                              (b"Host: %s\r\nHost: %s\r\n" % (server.host.encode(), server.host.encode()), 400)]:
            status, _, _ = request(server.port, b"GET /api/catalog HTTP/1.1\r\n" + heads +
                                   b"Connection: close\r\n\r\n")
            check(status == wanted, "Host lines %r gave %s, not %s" % (heads, status, wanted))
        # An absolute-form target names its host itself.
        for target, wanted in [("http://%s/api/catalog" % server.host, 200),
                               ("http://evil.example/api/catalog", 421)]:
            status, _, body = get(server, target)
            check(status == wanted, "GET %s gave %s, not %s" % (target, status, wanted))
        # Another site's page may not spend the match workers.
        status, _, _ = get(server, "/api/match?name=x.csv", method="POST",
                           extra=b"Origin: http://evil.example\r\nContent-Type: text/plain\r\n"
                                 b"Content-Length: 12\r\n\r\nnot spectra\n")
        check(status == 403, "a POST from another origin gave %s, not 403" % status)
        # The limits of a request.
        status, _, _ = get(server, "/", extra=b"X-Filler: " + b"a" * (17 * 1024) + b"\r\n")
        check(status == 431, "a 17 KiB head gave %s, not 431" % status)
        status, _, _ = get(server, "/", extra=b"X-Filler: " + b"a" * (15 * 1024) + b"\r\n")
        check(status == 200, "a 15 KiB head gave %s, not 200" % status)
        status, _, _ = get(server, "/api/match", method="POST",
                           extra=b"Content-Length: %d\r\n" % (16 * 1024 * 1024 + 1))
        check(status == 413, "a body over 16 MiB gave %s, not 413" % status)
        status, _, _ = get(server, "/api/match", method="POST",
                           extra=b"Content-Type: multipart/form-data; boundary=x\r\n"
                                 b"Content-Length: %d\r\n" % (16 * 1024 * 1024 + 1))
        check(status == 413, "a form over 16 MiB gave %s, not 413" % status)
        status, _, _ = request(server.port, b"NOT HTTP AT ALL\r\n\r\n")
        check(status == 400, "a line that is no HTTP gave %s" % status)
        # Every route has its own content type and the page's policy.
        for target, wanted in [("/", "text/html; charset=utf-8"),
                               ("/screen", "text/html; charset=utf-8"),
                               ("/assets/catalog.js", "text/javascript; charset=utf-8"),
                               ("/assets/screen.js", "text/javascript; charset=utf-8"),
                               ("/assets/style.css", "text/css; charset=utf-8"),
                               ("/api/equipment", "application/json"),
                               ("/no/such/route", "application/json")]:
            status, headers, body = get(server, target)
            check(headers.get("content-type") == wanted,
                  "%s has content type %s" % (target, headers.get("content-type")))
            policy = headers.get("content-security-policy", "")
            check("script-src 'self'" in policy and "unsafe-inline" not in policy,
                  "%s has the policy %r" % (target, policy))
        status, _, body = get(server, "/")
        check(b"<script>" not in body and b"onclick" not in body, "the page has inline script")
        status, headers, body = get(server, "/api/catalog", method="HEAD")
        check(status == 200 and body == b"" and int(headers["content-length"]) > 0,
              "HEAD gives a body or no length")
    finally:
        status, log = server.stop()
    check(status == 0, "the server ended with %s" % status)
    check("\x00" not in log and "\x1b" not in log, "the log holds raw control bytes")


def case_slow():
    server = Server("--request-timeout", "1")
    try:
        slow = connect(server.port)
        slow.sendall(b"GET /api/catalog HTTP/1.1\r\nHost: " + server.host.encode())
        # Others are answered while it dawdles.
        status, _, _ = get(server, "/api/entries/1")
        check(status == 200, "a request beside a slow one gave %s" % status)
        started = time.monotonic()
        slow.settimeout(DEADLINE)
        try:
            closed = slow.recv(1) == b""
        except (socket.timeout, ConnectionResetError):
            closed = False
        check(closed, "a request that never ends was not closed")
        check(time.monotonic() - started < DEADLINE, "the slow request was held too long")
        slow.close()
    finally:
        status, _ = server.stop()
    check(status == 0, "the server ended with %s" % status)


def case_sessions():
    server = Server("--sessions", "2")
    origin = "http://" + server.host
    open_sockets = []
    try:
        for i in range(2):
            s = connect(server.port)
            s.sendall(upgrade_request(server, origin))
            status, _, _ = read_response(s)
            check(status == 101, "session %d gave %s, not 101" % (i + 1, status))
            open_sockets.append(s)
        status, _, body = request(server.port, upgrade_request(server, origin))
        check(status == 503, "a third session gave %s, not 503" % status)
        # A page that goes frees its session.
        open_sockets.pop().close()
        opened = False
        for _ in range(100):
            status, _, _ = request(server.port, upgrade_request(server, origin))
            if status == 101:
                opened = True
                break
            time.sleep(0.1)
        check(opened, "a session was not freed when its page went")
    finally:
        status, log = server.stop()
        for s in open_sockets:
            s.close()
    check(status == 0, "the server ended with %s after SIGTERM" % status)


def case_stop():
    server = Server()
    origin = "http://" + server.host
    s = connect(server.port)
    s.sendall(upgrade_request(server, origin))
    status, _, _ = read_response(s)
    check(status == 101, "the session gave %s" % status)
    pid = server.process.pid
    children = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout.split()
    check(len(children) == 1, "the session has %d processes" % len(children))
    folder = None
    if children:
        with open("/proc/%s/cmdline" % children[0], "rb") as f:
            args = f.read().split(b"\0")
        folder = args[args.index(b"--hardcopies") + 1].decode()
        with open("/proc/%s/limits" % children[0]) as f:
            limits = [line for line in f if line.startswith("Max address space")]
        check(limits and "unlimited" not in limits[0], "the session has no memory limit")
    status, _ = server.stop()
    s.close()
    check(status == 0, "the server ended with %s after SIGTERM" % status)
    for child in children:
        check(not os.path.exists("/proc/%s/cmdline" % child) or
              open("/proc/%s/stat" % child).read().split()[2] == "Z",
              "session process %s outlived the server" % child)
    check(folder is None or not os.path.exists(folder), "the session's folder outlived it")


def case_exposed():
    process = subprocess.Popen([LITVIS, "serve", "--listen", "0.0.0.0:0"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    line = process.stdout.readline().decode()
    process.send_signal(signal.SIGTERM)
    status = process.wait(timeout=DEADLINE)
    log = process.stderr.read().decode()
    check(line.startswith("http://"), "no address printed")
    check("warning" in log and "--allow-host" in log, "no warning for 0.0.0.0: %r" % log)
    check(status == 0, "ended with %s" % status)
    for bad in ["nonsense", "127.0.0.1:99999", "127.0.0.1:", ":80", "[::1:80"]:
        result = subprocess.run([LITVIS, "serve", "--listen", bad], capture_output=True, timeout=DEADLINE)
        check(result.returncode == 2 and b"--listen" in result.stderr,
              "--listen %s gave %s: %r" % (bad, result.returncode, result.stderr))


def ws_frame(text):
    """A masked client text frame."""
    payload = text.encode()
    mask = os.urandom(4)
    return (bytes([0x81, 0x80 | len(payload)]) + mask +
            bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))


def ws_message(s, buffered=b""):
    """One whole server message and what was read past it."""
    data = buffered

    def take(n):
        nonlocal data
        while len(data) < n:
            chunk = s.recv(65536)
            if not chunk:
                raise ConnectionError("closed")
            data += chunk
        out, data = data[:n], data[n:]
        return out

    first, second = take(2)
    length = second & 0x7F
    if length == 126:
        length = struct.unpack(">H", take(2))[0]
    elif length == 127:
        length = struct.unpack(">Q", take(8))[0]
    return first & 0x0F, take(length), data


def screen_wait(payload):
    """The number of the wait a screen message shows."""
    return payload[4] | (payload[5] << 8)


def open_session(server, extra=b""):
    """A screen session's socket past its 101, and the bytes read past it."""
    s = connect(server.port)
    s.sendall(upgrade_request(server, "http://" + server.host) + extra)
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    return s, head.split(b"\r\n")[0], rest


def next_screen(s, buffered):
    while True:
        opcode, payload, buffered = ws_message(s, buffered)
        if opcode == 2 and payload[:1] == b"S":
            return payload, buffered


def alive(s):
    """Whether a socket the server holds is still open (no end of stream)."""
    s.setblocking(False)
    try:
        return s.recv(1) != b""
    except BlockingIOError:
        return True
    except ConnectionError:
        return False
    finally:
        s.setblocking(True)


def wait_until(condition, what):
    deadline = time.monotonic() + DEADLINE
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    check(False, what)
    return False


def case_crowd():
    """One address holding more connections than its share sheds its own
    oldest idle ones, never a screen session, and shuts out no one."""
    server = Server("--per-client", "6")
    idle = []
    try:
        session, line, buffered = open_session(server)
        check(b" 101 " in line, "the session gave %r" % line)
        _, buffered = next_screen(session, buffered)
        for _ in range(30):
            s = connect(server.port)
            s.sendall(b"GET /api/catalog HTTP/1.1\r\nHost: " + server.host.encode())
            idle.append(s)
        status, _, _ = get(server, "/api/entries/1")
        check(status == 200, "a request beside a crowd of idle ones gave %s" % status)
        wait_until(lambda: not any(alive(s) for s in idle[:20]),
                   "the oldest idle connections were not shed")
        check(alive(idle[-1]), "the newest idle connection was shed")
        session.sendall(ws_frame("\r"))
        payload, buffered = next_screen(session, buffered)
        check(screen_wait(payload) == 2, "the screen session did not go on after the crowd")
        session.close()
    finally:
        for s in idle:
            s.close()
        status, _ = server.stop()
    check(status == 0, "the server ended with %s" % status)


def case_log():
    """A log nobody reads (standard error a pipe left full) stops nothing."""
    server = Server()
    try:
        with connect(server.port) as s:
            answered = 0
            for _ in range(8000):
                s.sendall(("GET /api/entries/1 HTTP/1.1\r\nHost: %s\r\n\r\n"
                           % server.host).encode())
                status, _, _ = read_response(s)
                answered += status == 200
        check(answered == 8000, "only %d of 8000 requests were answered" % answered)
        # Once the log is read again it says what it could not keep.
        read = []

        def drain():
            while True:
                chunk = os.read(server.process.stderr.fileno(), 65536)
                if not chunk:
                    return
                read.append(chunk)

        reader = threading.Thread(target=drain, daemon=True)
        reader.start()
        wait_until(lambda: b"log lines were dropped" in b"".join(read),
                   "the log does not say lines were dropped")
    finally:
        status, _ = server.stop()
    check(status == 0, "the server ended with %s" % status)

    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "access.log")
        server = Server("--access-log", path)
        get(server, "/api/catalog?find=%1B%5D0%3Bx%07")
        status, log = server.stop()
        with open(path, "rb") as f:
            written = f.read()
        check(b'"GET /api/catalog' in written and b"\x1b" not in written,
              "the access log file holds %r" % written)
        check("GET" not in log, "--access-log FILE still logs requests on standard error")
        server = Server("--access-log", "off")
        get(server, "/api/catalog")
        status, log = server.stop()
        check("GET" not in log and status == 0, "--access-log off logged %r" % log)
        result = subprocess.run([LITVIS, "serve", "--listen", "127.0.0.1:0", "--access-log",
                                 os.path.join(folder, "no", "such", "folder", "log")],
                                capture_output=True, timeout=DEADLINE)
        check(result.returncode == 1 and b"--access-log" in result.stderr,
              "an access log that cannot be opened gave %s: %r"
              % (result.returncode, result.stderr))


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def case_descriptors():
    """Out of descriptors, the server waits rather than spins, and answers
    once there is room."""
    def few_descriptors():
        resource.setrlimit(resource.RLIMIT_NOFILE, (48, 48))

    server = Server("--per-client", "1000", preexec_fn=few_descriptors)
    crowd = []
    try:
        for _ in range(120):
            crowd.append(connect(server.port))
        time.sleep(0.5)
        before = cpu_seconds(server.process.pid)
        time.sleep(1)
        used = cpu_seconds(server.process.pid) - before
        check(used < 0.5, "the server spent %.2f s of CPU in a second while out of descriptors"
              % used)
        status, _, _ = get(server, "/api/catalog")
        check(status == 200, "a request beside a crowd gave %s" % status)
    finally:
        for s in crowd:
            s.close()
        status, _ = server.stop()
    check(status == 0, "the server ended with %s" % status)


def case_hangup():
    """The terminal closed ends the server as SIGTERM does; what a killed
    server left is removed by the next."""
    with tempfile.TemporaryDirectory() as temp:
        env = dict(os.environ, TMPDIR=temp)
        gone = subprocess.Popen(["true"])
        gone.wait()
        stale = os.path.join(temp, "litvis-session-%d-abcdef" % gone.pid)
        os.makedirs(os.path.join(stale, "inside"))
        other = os.path.join(temp, "litvis-session-%d-ghijkl" % os.getpid())
        os.makedirs(other)
        server = Server(env=env)
        session, line, _ = open_session(server)
        check(b" 101 " in line, "the session gave %r" % line)
        check(not os.path.exists(stale), "a killed server's folder was not removed")
        check(os.path.exists(other), "a running server's folder was removed")
        status, _ = server.stop(signal.SIGHUP)
        session.close()
        check(status == 0, "the server ended with %s after SIGHUP" % status)
        left = [n for n in os.listdir(temp) if n.startswith("litvis-") and
                not n.endswith("ghijkl")]
        check(not left, "SIGHUP left %s" % left)


def case_handshake():
    """An upgrade that cannot complete starts nothing; key messages sent
    right behind the upgrade are read."""
    server = Server()
    try:
        raw = upgrade_request(server, "http://" + server.host)
        for name, bad in [("no key", re.sub(rb"Sec-WebSocket-Key: [^\r]*\r\n", b"", raw)),
                          ("a short key", raw.replace(b"dGhlIHNhbXBsZSBub25jZQ==", b"abc")),
                          ("another version", raw.replace(b"Version: 13", b"Version: 8"))]:
            status, _, _ = request(server.port, bad)
            check(status in (400, 426), "an upgrade with %s gave %s" % (name, status))
        check(server.children() == [], "an upgrade that failed started a session process")
        session, line, buffered = open_session(server, ws_frame("\r"))
        check(b" 101 " in line, "the session gave %r" % line)
        waits = []
        while not waits or waits[-1] < 2:
            payload, buffered = next_screen(session, buffered)
            waits.append(screen_wait(payload))
        check(waits[-1] == 2, "the key sent with the upgrade was lost: waits %s" % waits)
        session.close()
    finally:
        status, log = server.stop()
    check(status == 0, "the server ended with %s" % status)
    check(log.count(" 101 ") == 1, "the log shows %d sessions opened" % log.count(" 101 "))


def case_index():
    """A library served through its index: the catalogue and each search are
    the bytes list gives over the same index (a search of three characters
    or more through its full-text index, a shorter one by a scan), and a
    page of the catalogue is list's rows sorted; with the index gone from
    under the running server, its searches still answer from what it read."""
    with tempfile.TemporaryDirectory() as folder:
        names = ["Kaolinite_CM9", "Kaolinite_KGa-1", "Alunite_GDS84", "Calcite_WS272",
                 "Gypsum_SU2202", "Talc_GDS23", "Muscovite_GDS107", "Hématite_FE2602"]
        for i, name in enumerate(names):
            chapter = os.path.join(folder, "lib", "ChapterM_Minerals" if i % 2 else "ChapterS_Soils")
            os.makedirs(chapter, exist_ok=True)
            with open(os.path.join(chapter, name + ".csv"), "w", encoding="utf-8") as f:
                f.write("wavelength_um,reflectance\n")
                for k in range(60):
                    w = 0.4 + k * 0.035
                    f.write("%.4f,%.5f\n" % (w, 0.3 + 0.01 * i + 0.05 * w))
        index = os.path.join(folder, "lib.db")
        run("index", os.path.join(folder, "lib"), "--out", index)
        server = Server("--library", index)
        try:
            status, _, body = get(server, "/api/catalog")
            check(status == 200 and body == run("list", "--library", index, "--format", "json"),
                  "the index's /api/catalog is not what list prints over it")
            for text in ["kaolinite", "GDS", "a", "hématite", "no such text"]:
                status, _, body = get(server, "/api/catalog?find=" + urllib.parse.quote(text))
                # Nothing found is list's status 1 and the page's [].
                found = subprocess.run([LITVIS, "list", "--library", index, "--format", "json",
                                        "--find", text], capture_output=True)
                listed = found.stdout if found.returncode == 0 else b"[]\n"
                check(status == 200 and body == listed, "a search of the index for %r is not list's" % text)
            # Matches on both workers at once, beside the entries' own
            # routes, over the one library the server loaded: each answer
            # is what match prints over the index.
            unknown = os.path.join(folder, "unknown.csv")
            with open(unknown, "w") as f:
                f.write("wavelength_um,reflectance\n")
                for k in range(50):
                    w = 0.42 + k * 0.04
                    f.write("%.4f,%.5f\n" % (w, 0.345 + 0.05 * w + 0.002 * math.sin(9 * w)))
            with open(unknown, "rb") as f:
                upload = f.read()
            wanted = subprocess.run([LITVIS, "match", "--library", index, "--format", "json",
                                     "--top", "3", "unknown.csv"], cwd=folder, capture_output=True,
                                    check=True).stdout
            post = b"Content-Length: %d\r\n\r\n" % len(upload) + upload
            answers = []
            asks = [lambda: answers.append(get(server, "/api/match?top=3&name=unknown.csv",
                                               method="POST", extra=post)) for _ in range(6)]
            asks += [lambda n=n: get(server, "/api/entries/%d" % n) for n in range(1, 9)]
            threads = [threading.Thread(target=ask) for ask in asks]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            check(len(answers) == 6 and all(s == 200 and b == wanted for s, _, b in answers),
                  "matches over the index on both workers are not what match prints: %r"
                  % [(s, b[:200]) for s, _, b in answers])
            status, _, body = get(server, "/api/catalog?sort=sample_id&order=desc&limit=3&chapter=ChapterM_Minerals")
            page = json.loads(body)
            minerals = [e for e in json.loads(run("list", "--library", index, "--format", "json"))
                        if e["reference"].startswith("ChapterM_Minerals/")]
            wanted = sorted((e["sample_id"] for e in minerals), key=str.lower, reverse=True)[:3]
            check(status == 200 and [e["sample_id"] for e in page["entries"]] == wanted and
                  page["matched"] == len(minerals), "a page of the index is %r, not %r" % (page, wanted))
            # The full-text index decides which records a search compares:
            # with it emptied (made again as it was, with no rows), the
            # server finds no calcite, as list over the index would not,
            # where a scan of the records would.
            with sqlite3.connect(index) as db:
                made = db.execute("SELECT sql FROM sqlite_master WHERE name = 'search'").fetchone()[0]
                db.execute("DROP TABLE search")
                db.execute(made)
            status, _, body = get(server, "/api/catalog?find=calcite")
            check(status == 200 and json.loads(body) == [],
                  "the server's search of the index does not ask its full-text index: %r" % body)
            os.remove(index)
            status, _, after = get(server, "/api/catalog?find=muscovite")
            check(status == 200 and [e["sample_id"] for e in json.loads(after)] == ["Muscovite_GDS107"],
                  "with its index gone the server's search gives %r" % after)
        finally:
            status, log = server.stop()
        check(status == 0, "the server ended with %s: %s" % (status, log))


CASES = {"index": case_index, "crowd": case_crowd, "log": case_log, "descriptors": case_descriptors,
         "hangup": case_hangup, "handshake": case_handshake, "bytes": case_bytes, "hostile": case_hostile, "slow": case_slow,
         "sessions": case_sessions, "stop": case_stop, "exposed": case_exposed}

if __name__ == "__main__":
    CASES[sys.argv[2]]()
    sys.exit(1 if failures else 0)
