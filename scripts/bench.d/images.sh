#!/usr/bin/env bash
# Disks from floppy-disk image files: opening an image and loading the
# catalogue from it (the benchmark), then start-up to the disk-swap prompt
# and peak memory of the whole program from folders and from images. Folder
# users run no image code, so their figures are those of the folders.
# Usage: scripts/bench.d/images.sh BUILD_FOLDER
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:?usage: images.sh BUILD_FOLDER}"
binary="$build/litvis"
images="$(mktemp -d)"
trap 'rm -rf "$images"' EXIT
"$here/tests/fixtures/images/make-bundled-images.sh" "$images"
export LITVIS_BENCH_IMAGES="$images"

"$build/bench/litvis_bench" --benchmark_filter='OpenAndLoadCatalog' 2>/dev/null |
  awk '/^BM_/ {printf "%-40s %8s %s\n", $1, $2, $3}'

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
startup_us() {
  local t0 t1
  for _ in $(seq 21); do
    t0=$(date +%s%N); "$binary" --display transcript "$@" </dev/null >/dev/null; t1=$(date +%s%N)
    echo $(( (t1 - t0) / 1000 ))
  done | median
}
peak_kib() {
  (printf '\n1\n\n\n\n\n\n\n\n-1\n' | /usr/bin/time -v "$binary" --display transcript "$@" 2>&1 >/dev/null || true) |
    awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}'
}
show() {
  local what="$1"; shift
  printf 'start-up to first prompt, %-14s %6d us (median of 21), one pass peak %d KiB\n' \
    "$what" "$(startup_us "$@")" "$(peak_kib "$@")"
}
show folders --control-disk "$here/data/control" --data-disk "$here/data/data"
show "raw + FDI" --control-disk "$images/control.hdm" --data-disk "$images/data.fdi"
show "two-disk D88" --drive "$images/bundled.d88"
