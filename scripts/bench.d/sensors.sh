#!/usr/bin/env bash
# How closely litvis sees a spectral library through the built-in sensors,
# against the USGS's own convolutions of it (splib07b_rs*): the figures of
# bench/sensor_eval.cpp over every mineral spectrum of a copy of the USGS
# Spectral Library Version 7 (the convolutions against the USGS's own, and
# identification at WorldView-3's and ASTER's bands beside SAM), then whole
# processes of export --sensor and match --sensor on the bundled disks. The
# copy is $LITVIS_SPLIB07 (the folder holding ASCIIdata/), else
# ../shared/data/splib07 beside the repository; without one its figures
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
elif [ -x "$eval_program" ]; then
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
  label="--sensor $sensor"
  [ "$sensor" = none ] && label="without --sensor"
  printf 'export %-20s of the bundled entries (json, csv, sli, wide-csv), median of 5: %d ms\n' \
    "$label" "$(printf '%s\n' "${times[@]}" | median)"
done

# 1,000 pixels at WorldView-3's bands in one table: the bundled entries as
# the sensor sees them, each with its own gain (0.8-1.2) and noise (SNR 100).
"$binary" export --sensor worldview3 --format wide-csv --out "$tmp/wv3" >/dev/null 2>&1
python3 - "$tmp/wv3/spectra-wide.csv" "$tmp/pixels.csv" <<'PY'
import csv, random, sys
rows = list(csv.reader(open(sys.argv[1], newline="")))
bands, entries = [r[0] for r in rows[1:]], rows[0][2:]
random.seed(1)
with open(sys.argv[2], "w") as out:
    out.write("pixel," + ",".join(bands) + "\n")
    for i in range(1000):
        e = i % len(entries)
        gain = random.uniform(0.8, 1.2)
        cells = []
        for r in rows[1:]:
            v = r[2 + e]
            cells.append("" if v == "" else "%.4f" % (float(v) * gain * (1 + random.gauss(0, 0.01))))
        out.write("%s-%d," % (entries[e], i) + ",".join(cells) + "\n")
PY
times=()
for _ in 1 2 3; do
  t0=$(now_ns)
  "$binary" match --sensor worldview3 --reflectance-unit percent --format csv --top 1 "$tmp/pixels.csv" >"$tmp/pixels.out" 2>/dev/null
  t1=$(now_ns)
  times+=($(( (t1 - t0) / 1000000 )))
done
right=$(python3 - "$tmp/pixels.out" <<'PY'
import csv, sys
right = total = 0
for row in csv.DictReader(open(sys.argv[1], newline="")):
    total += 1
    right += row["unknown"].split("#")[1].split("-")[0] == "%03d" % int(row["entry"])
print("%d of %d" % (right, total))
PY
)
printf 'match --sensor worldview3 of 1,000 pixels (one table, gain 0.8-1.2, SNR 100) against the bundled entries, median of 3: %d ms; own entry first: %s\n' \
  "$(printf '%s\n' "${times[@]}" | median)" "$right"
