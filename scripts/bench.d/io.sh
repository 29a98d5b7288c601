#!/usr/bin/env bash
# Peak memory while the program reads a 1 GB control file: files are read
# through a fixed buffer and a field keeps only what the readers use, so the
# figure stays near that of a small catalogue. The files are sparse (made in
# an instant, taking no disk space) and removed afterwards.
# Usage: scripts/bench.d/io.sh BUILD_FOLDER
set -euo pipefail
build="${1:?usage: io.sh BUILD_FOLDER}"
binary="$build/litvis"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

peak_kib() {
  (/usr/bin/time -v "$binary" --display transcript --drive "$1" </dev/null 2>&1 >/dev/null || true) |
    awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}'
}
seconds() {
  local t0 t1
  t0=$(date +%s%N)
  "$binary" --display transcript --drive "$1" </dev/null >/dev/null 2>&1 || true
  t1=$(date +%s%N)
  echo "$(( (t1 - t0) / 1000000 ))"
}

# One unquoted field of a thousand million NUL bytes (dropped from text).
mkdir "$work/unquoted"
truncate -s 1G "$work/unquoted/LITVIS.CNT"
# One quoted field of the same length.
mkdir "$work/quoted"
printf '"' >"$work/quoted/LITVIS.CNT"
truncate -s 1G "$work/quoted/LITVIS.CNT"

for kind in unquoted quoted; do
  printf 'peak resident memory, 1 GB %-9s field   %d KiB (%d ms)\n' "$kind" \
    "$(peak_kib "$work/$kind")" "$(seconds "$work/$kind")"
done
