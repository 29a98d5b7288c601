#!/usr/bin/env bash
# Runs every fuzz target for a short time on a copy of its seed corpus.
# Usage: fuzz/run.sh BUILD_DIR SECONDS. Fails when a target finds a crash.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$1"
seconds="${2:-20}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
for source in "$here"/*_fuzz.cpp; do
  name="$(basename "$source" .cpp)"
  mkdir -p "$work/$name"
  if [ -d "$here/corpus/$name" ]; then cp -r "$here/corpus/$name/." "$work/$name/"; fi
  echo "fuzz: $name for ${seconds}s"
  if ! (cd "$work" && "$build/fuzz/$name" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -timeout=10 "$work/$name" >"$work/$name.log" 2>&1); then
    echo "fuzz: $name failed:" >&2
    tail -n 40 "$work/$name.log" >&2
    status=1
  else
    grep -E "^(#[0-9]+.*DONE|Done)" "$work/$name.log" | tail -n 1 || true
  fi
done
exit "$status"
