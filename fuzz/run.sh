#!/usr/bin/env bash
# Runs every fuzz target for a short time on a copy of its seed corpus, a
# few side by side. Every seed is run first, so each input a fuzzer ever
# found is tried again on every run.
# Usage: fuzz/run.sh BUILD_DIR SECONDS. LITVIS_FUZZ_JOBS sets how many run at
# once (default: one per core, at most 4).
#
# Fails when a target fails. An input that made it fail (crash-*, leak-*,
# timeout-*, oom-*) is kept as a seed in fuzz/corpus/<target>/, to be
# committed with its fix, and printed in base64: a CI run's clone is thrown
# away, its log is not. A timeout is first tried again alone: one that does
# not come back was the machine being busy, and is only reported.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$1"
seconds="${2:-20}"
jobs="${LITVIS_FUZZ_JOBS:-$(nproc)}"
if [ -z "${LITVIS_FUZZ_JOBS:-}" ] && [ "$jobs" -gt 4 ]; then jobs=4; fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One target: its corpus copied, its findings in a folder of their own, its
# log and status left in the work folder.
run_target() {
  local name="$1" status=0
  mkdir -p "$work/$name.corpus" "$work/$name.found"
  if [ -d "$here/corpus/$name" ]; then cp -r "$here/corpus/$name/." "$work/$name.corpus/"; fi
  (cd "$work/$name.found" && "$build/fuzz/$name" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -timeout=10 -artifact_prefix="$work/$name.found/" "$work/$name.corpus" \
    >"$work/$name.log" 2>&1) || status=$?
  echo "$status" >"$work/$name.status"
}

names=()
for source in "$here"/*_fuzz.cpp; do names+=("$(basename "$source" .cpp)"); done
echo "fuzz: ${#names[@]} targets for ${seconds}s each, $jobs at a time"
running=0
for name in "${names[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$name" &
  running=$((running + 1))
done
wait

status=0
for name in "${names[@]}"; do
  found=()
  for file in "$work/$name.found"/{crash,leak,timeout,oom}-*; do
    [ -f "$file" ] && found+=("$file")
  done
  if [ "${#found[@]}" -eq 1 ] && [[ "$(basename "${found[0]}")" == timeout-* ]] &&
    "$build/fuzz/$name" -timeout=10 -rss_limit_mb=2048 "${found[0]}" >"$work/$name.again" 2>&1; then
    echo "fuzz: $name: an input timed out, but ran in time when tried again alone (a busy machine):"
    base64 -w 76 "${found[0]}"
    continue
  fi
  if [ "$(cat "$work/$name.status" 2>/dev/null || echo missing)" != 0 ] || [ "${#found[@]}" -gt 0 ]; then
    echo "fuzz: $name failed:" >&2
    tail -n 40 "$work/$name.log" >&2
    mkdir -p "$here/corpus/$name"
    for file in "${found[@]}"; do
      cp "$file" "$here/corpus/$name/"
      echo "fuzz: $name: the input is kept as fuzz/corpus/$name/$(basename "$file"); base64:" >&2
      base64 -w 76 "$file" >&2
    done
    status=1
  else
    echo "fuzz: $name: $(grep -E "^(#[0-9]+.*DONE|Done)" "$work/$name.log" | tail -n 1 || true)"
  fi
done
exit "$status"
