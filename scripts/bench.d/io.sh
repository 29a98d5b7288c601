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

# The whole tour in one run (every bundled entry: list, pages, graph), and
# an empty process for scale: start-up figures include the host's own cost
# of starting any program.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
disks=(--display transcript --control-disk "$here/data/control" --data-disk "$here/data/data")
# Entries: the highest number the selection list shows.
count="$(printf '\n\n\n\n-1\n' | "$binary" "${disks[@]}" | awk '
  /^--- screen/ { next }
  { for (c = 0; c < 4; c++) { f = substr($0, c * 19 + 1, 4)
      if (f ~ /^ *[0-9]+ $/ && f + 0 > max) max = f + 0 } }
  END { print max + 0 }')"
tour_input="$work/tour.txt"
{
  printf '\n'
  for i in $(seq "$count"); do printf '%s\n' "$i"; for _ in 1 2 3 4 5 6 7 8; do printf '\n'; done; done
  printf -- '-1\n'
} >"$tour_input"
median_us() {
  local runs=() t0 t1
  for _ in $(seq 11); do
    t0=$(date +%s%N); "$@" <"$tour_input" >/dev/null 2>&1 || true; t1=$(date +%s%N)
    runs+=($(( (t1 - t0) / 1000 )))
  done
  printf '%s\n' "${runs[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'
}
printf 'whole tour of the bundled disks (%d entries)  %d us wall (median of 11)\n' "$count" \
  "$(median_us "$binary" "${disks[@]}")"
printf 'an empty process, for scale                  %d us wall (median of 11)\n' \
  "$(median_us /bin/true)"
