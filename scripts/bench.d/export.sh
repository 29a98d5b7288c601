#!/usr/bin/env bash
# Figures of litvis list and litvis export on the bundled sample disks, run
# as a user runs them (whole processes, wall time, median of 11 runs):
#   list, export of every entry as CSV and JSON, one SVG, one PDF figure;
# then the same work inside one process (the benchmark program).
# Usage: scripts/bench.d/export.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: export.sh BUILD_DIR}"
binary="$build/litvis"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

now_ns() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

# Wall time of one command in microseconds, median of 11; the output folder
# is emptied before each run.
wall_us() {
  local times=()
  for _ in $(seq 11); do
    rm -rf "$tmp/out"
    local t0 t1
    t0=$(now_ns); "$@" >/dev/null 2>&1; t1=$(now_ns)
    times+=($(( (t1 - t0) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | median
}

entries="$("$binary" list --format csv | tail -n +2 | wc -l)"
printf 'list, every entry (table)             %d us wall\n' \
  "$(wall_us "$binary" list)"
printf 'export, %d entries as CSV and JSON    %d us wall (whole process)\n' "$entries" \
  "$(wall_us "$binary" export --out "$tmp/out")"
printf 'export, one entry as SVG              %d us wall (whole process)\n' \
  "$(wall_us "$binary" export --entry 1 --format svg --out "$tmp/out")"
printf 'export, one entry as PDF              %d us wall (whole process, cairo loaded)\n' \
  "$(wall_us "$binary" export --entry 1 --format pdf --out "$tmp/out")"
if [ -x "$build/bench/litvis_bench" ]; then
  "$build/bench/litvis_bench" --benchmark_filter='BM_ExportAllEntries|BM_Figure'
fi
