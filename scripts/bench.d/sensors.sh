#!/usr/bin/env bash
# How closely litvis sees a spectral library through the built-in sensors,
# against the USGS's own convolutions of it (splib07b_rs*): the figures of
# bench/sensor_eval.cpp over every mineral spectrum of a copy of the USGS
# Spectral Library Version 7, then whole processes of export --sensor.
# The copy is $LITVIS_SPLIB07 (the folder holding ASCIIdata/), else
# ../shared/data/splib07 beside the repository; without one the figures
# are skipped.
# Usage: scripts/bench.d/sensors.sh BUILD_DIR [SPLIB07]
set -euo pipefail
build="${1:?usage: sensors.sh BUILD_DIR [SPLIB07]}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
library="${2:-${LITVIS_SPLIB07:-$here/../shared/data/splib07}}"
eval_program="$build/bench/litvis_sensor_eval"
binary="$build/litvis"

echo "Sensors"
if [ ! -d "$library/ASCIIdata" ]; then
  echo "(no copy of the USGS library at $library: set LITVIS_SPLIB07 to the folder holding ASCIIdata/)"
  exit 0
fi
if [ -x "$eval_program" ]; then
  "$eval_program" "$library"
else
  echo "($eval_program is missing: configure with -DLITVIS_BENCH=ON)"
fi

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
now_ns() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
for sensor in none aster worldview3 aviris; do
  times=()
  option=(--sensor "$sensor")
  [ "$sensor" = none ] && option=()
  for _ in 1 2 3 4 5; do
    rm -rf "$tmp/out"
    t0=$(now_ns)
    "$binary" export "${option[@]}" --format json,csv,sli,wide-csv --out "$tmp/out" >/dev/null 2>&1
    t1=$(now_ns)
    times+=($(( (t1 - t0) / 1000000 )))
  done
  printf 'export --sensor %-10s of the bundled entries (json, csv, sli, wide-csv), median of 5: %d ms\n' \
    "$sensor" "$(printf '%s\n' "${times[@]}" | median)"
done
