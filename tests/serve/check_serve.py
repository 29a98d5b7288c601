#!/usr/bin/env python3
"""litvis serve from the outside, over raw loopback sockets: the API's bytes
against what list and export write, hostile requests, the limits, the
screen-session count and the end on SIGTERM.

Usage: check_serve.py LITVIS CASE   (CASE: bytes, hostile, slow, sessions,
stop, exposed). Each case starts its own server on a free loopback port."""

import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

LITVIS = os.path.abspath(sys.argv[1])
DEADLINE = 30  # seconds any one wait may take on a loaded machine


class Server:
    def __init__(self, *args, env=None):
        self.process = subprocess.Popen(
            [LITVIS, "serve", "--listen", "127.0.0.1:0", *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        line = self.process.stdout.readline().decode()
        if not line.startswith("http://"):
            raise SystemExit("the server printed no address: %r %r"
                             % (line, self.process.stderr.read()))
        self.url = line.strip()
        self.port = int(self.url.rsplit(":", 1)[1].strip("/"))
        self.host = "127.0.0.1:%d" % self.port

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(timeout=DEADLINE)
        return status, self.process.stderr.read().decode("utf-8", "replace")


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
                                ("top=2&mixtures=1", ["--top", "2", "--mixtures"])]:
                status, headers, body = get(
                    server, "/api/match?%s&name=%s" % (query, name), method="POST",
                    extra=b"Content-Length: %d\r\n\r\n" % len(spectrum) + spectrum)
                wanted = subprocess.run([LITVIS, "match", "--format", "json", *args, name],
                                        cwd=out, capture_output=True, check=True).stdout
                check(status == 200 and body == wanted,
                      "POST /api/match?%s is not what litvis match prints" % query)
                check(headers.get("content-type") == "application/json", "match content type")
        status, _, body = get(server, "/api/match?name=x.csv", method="POST",
                              extra=b"Content-Length: 12\r\n\r\nnot spectra\n")
        check(status == 422 and b"error" in body, "a file that is no spectrum gave %s" % status)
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
                               ("https://" + server.host, 403), ("null", 403)]:
            status, _, _ = request(server.port, upgrade_request(server, origin))
            check(status == wanted, "Origin %r gave %s, not %s" % (origin, status, wanted))
        status, _, _ = request(server.port, upgrade_request(server, "http://evil.example",
                                                           host="evil.example"))
        check(status == 421, "a socket for another host gave %s" % status)
        # The limits of a request.
        status, _, _ = get(server, "/", extra=b"X-Filler: " + b"a" * (17 * 1024) + b"\r\n")
        check(status == 431, "a 17 KiB head gave %s, not 431" % status)
        status, _, _ = get(server, "/", extra=b"X-Filler: " + b"a" * (15 * 1024) + b"\r\n")
        check(status == 200, "a 15 KiB head gave %s, not 200" % status)
        status, _, _ = get(server, "/api/match", method="POST",
                           extra=b"Content-Length: %d\r\n" % (16 * 1024 * 1024 + 1))
        check(status == 413, "a body over 16 MiB gave %s, not 413" % status)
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
    server = Server()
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


CASES = {"bytes": case_bytes, "hostile": case_hostile, "slow": case_slow,
         "sessions": case_sessions, "stop": case_stop, "exposed": case_exposed}

if __name__ == "__main__":
    CASES[sys.argv[2]]()
    sys.exit(1 if failures else 0)
