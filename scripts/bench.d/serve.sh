#!/usr/bin/env bash
# Figures of litvis serve under load on loopback (bounded: a few seconds,
# a fixed number of keys per session): 64 clients asking for entries, 16
# screen sessions touring the program, 200 slow clients holding half a
# request each.
# Usage: scripts/bench.d/serve.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: serve.sh BUILD_DIR}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
python3 "$here/serve_load.py" "$build/litvis" 64 16 200 5
