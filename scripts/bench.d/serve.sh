#!/usr/bin/env bash
# Figures of litvis serve under load on loopback, each run bounded in time:
# every route beside nginx under wrk (the server on one core, wrk on two
# others), matches at 8 connections, then screen sessions touring the
# program (a key, then the time to its new screen) at 1 and 16 sessions,
# beside 64 clients asking for entries and 200 slow clients holding half a
# request each.
# Usage: scripts/bench.d/serve.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: serve.sh BUILD_DIR}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
python3 "$here/serve_wrk.py" "$build/litvis" 3 3 4,5
SERVER_CORE=3 python3 "$here/serve_load.py" "$build/litvis" 0 1 0 5
SERVER_CORE=3 python3 "$here/serve_load.py" "$build/litvis" 64 16 200 5
