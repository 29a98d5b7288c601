#!/usr/bin/env python3
"""litvis serve beside nginx under wrk, on loopback, bounded in time: each
route at 1, 16 and 64 connections (nginx with one worker serving the very
bytes litvis serves, with the same headers), then POST /api/match at 8
connections. The server (either) is pinned to one core, wrk to two others.
Prints one table; nothing is asserted.

Usage: serve_wrk.py LITVIS [SECONDS] [SERVER_CORE] [WRK_CORES]"""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

LITVIS = os.path.abspath(sys.argv[1])
SECONDS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
SERVER_CORE = sys.argv[3] if len(sys.argv) > 3 else "3"
WRK_CORES = sys.argv[4] if len(sys.argv) > 4 else "4,5"
ROUTES = ["/api/entries/2", "/api/entries/2/spectrum.csv", "/api/entries/2/figure.png",
          "/api/catalog"]
CONNECTIONS = [1, 16, 64]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def fetch(port, path):
    with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, path)) as response:
        return response.read(), dict(response.headers)


def wait_for(port):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    raise SystemExit("nothing listens on port %d" % port)


def wrk(url, connections, script=None, seconds=None):
    """Requests per second, p50 and p99 in ms, and the answers that were no 2xx."""
    threads = min(2, connections)
    command = ["taskset", "-c", WRK_CORES, "wrk", "-t%d" % threads, "-c%d" % connections,
               "-d%ds" % (seconds or SECONDS), "--latency"]
    if script:
        command += ["-s", script]
    out = subprocess.run(command + [url], capture_output=True, text=True, check=True).stdout
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))

    def percentile(p):
        value, unit = re.search(r"\s%s%%\s+([\d.]+)(us|ms|s)" % p, out).groups()
        return float(value) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[unit]

    bad = re.search(r"Non-2xx or 3xx responses:\s+(\d+)", out)
    errors = re.search(r"Socket errors: (.*)", out)
    return rate, percentile(50), percentile(99), int(bad.group(1)) if bad else 0, \
        errors.group(1) if errors else ""


def nginx_config(folder, port, files):
    locations = []
    for path, (name, headers) in files.items():
        adds = "".join("    add_header %s \"%s\" always;\n" % (k, v.replace('"', '\\"'))
                       for k, v in headers.items()
                       if k.lower() not in ("content-type", "content-length", "server",
                                            "connection"))
        locations.append("  location = %s {\n    alias %s;\n    default_type \"%s\";\n%s  }\n"
                         % (path, os.path.join(folder, name), headers.get("Content-Type"), adds))
    return """worker_processes 1;
daemon off;
pid %(folder)s/nginx.pid;
error_log %(folder)s/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nodelay on;
  keepalive_requests 1000000;
  client_body_temp_path %(folder)s/body;
  proxy_temp_path %(folder)s/proxy;
  fastcgi_temp_path %(folder)s/fastcgi;
  uwsgi_temp_path %(folder)s/uwsgi;
  scgi_temp_path %(folder)s/scgi;
  types { }
  server {
    listen 127.0.0.1:%(port)d;
%(locations)s  }
}
""" % {"folder": folder, "port": port, "locations": "".join(locations)}


def main():
    if not shutil.which("wrk") or not shutil.which("nginx"):
        print("serve beside nginx: skipped (wrk and nginx are not installed; "
              "LITVIS_BENCH=1 scripts/setup.sh installs them)")
        return
    port = free_port()
    server = subprocess.Popen(["taskset", "-c", SERVER_CORE, LITVIS, "serve", "--listen",
                               "127.0.0.1:%d" % port, "--per-client", "65536",
                               "--access-log", "off"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    server.stdout.readline()
    folder = tempfile.mkdtemp(prefix="litvis-bench-nginx-")
    # nginx's worker may read as another user.
    os.chmod(folder, 0o755)
    nginx = None
    rows = []
    try:
        files = {}
        for i, path in enumerate(ROUTES):
            body, headers = fetch(port, path)
            name = "file%d" % i
            with open(os.path.join(folder, name), "wb") as f:
                f.write(body)
            os.chmod(os.path.join(folder, name), 0o644)
            files[path] = (name, headers)
        nginx_port = free_port()
        with open(os.path.join(folder, "nginx.conf"), "w") as f:
            f.write(nginx_config(folder, nginx_port, files))
        nginx = subprocess.Popen(["taskset", "-c", SERVER_CORE, "nginx", "-c",
                                  os.path.join(folder, "nginx.conf"), "-p", folder],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(nginx_port)
        for path in ROUTES:
            body, _ = fetch(nginx_port, path)
            if body != fetch(port, path)[0]:
                raise SystemExit("nginx does not serve the bytes of %s" % path)
            for connections in CONNECTIONS:
                ours = wrk("http://127.0.0.1:%d%s" % (port, path), connections)
                theirs = wrk("http://127.0.0.1:%d%s" % (nginx_port, path), connections)
                rows.append((path, connections, ours, theirs))

        # A match: the spectrum of entry 2 as export writes it, posted as
        # the page posts it.
        spectrum, _ = fetch(port, "/api/entries/2/spectrum.csv")
        script = os.path.join(folder, "match.lua")
        with open(script, "w") as f:
            f.write('wrk.method = "POST"\n'
                    'wrk.headers["Content-Type"] = "text/csv"\n'
                    "wrk.body = [[%s]]\n" % spectrum.decode())
        url = "http://127.0.0.1:%d/api/match?top=10&name=unknown.csv" % port
        # The first match makes a worker's matcher, and the second worker
        # makes its own when a match waits: timed apart, then a second of
        # matches at 8 connections so that the figure is of matches alone.
        started = time.monotonic()
        request = urllib.request.Request(url, data=spectrum, method="POST",
                                         headers={"Content-Type": "text/csv"})
        urllib.request.urlopen(request, timeout=60).read()
        first = (time.monotonic() - started) * 1000
        wrk(url, 8, script, seconds=1)
        match = wrk(url, 8, script)
    finally:
        if nginx:
            nginx.send_signal(signal.SIGQUIT)
            nginx.wait(timeout=30)
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=30)
        shutil.rmtree(folder, ignore_errors=True)

    print("serve beside nginx (one core each; wrk on cores %s, %d s a figure)"
          % (WRK_CORES, SECONDS))
    print("%-30s %5s %12s %12s %7s %9s %9s" % ("route", "conns", "litvis req/s", "nginx req/s",
                                               "ratio", "p99 ms", "nginx p99"))
    for path, connections, ours, theirs in rows:
        print("%-30s %5d %12.0f %12.0f %7.2f %9.2f %9.2f%s"
              % (path, connections, ours[0], theirs[0], ours[0] / theirs[0], ours[2], theirs[2],
                 "  (%d not 2xx)" % ours[3] if ours[3] else ""))
    print("%-30s %5d %12.0f %12s %7s %9.2f %9s  p50 %.2f ms, %d refused%s"
          % ("POST /api/match", 8, match[0], "-", "-", match[2], "-", match[1], match[3],
             ", socket errors " + match[4] if match[4] else ""))
    print("%-30s %5d %12s  the first, its matcher made: %.0f ms" % ("POST /api/match", 1, "-", first))


main()
