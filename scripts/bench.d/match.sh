#!/usr/bin/env bash
# How well and how fast litvis match identifies spectra on the bundled
# catalogue: the evaluation program's figures (leave one out per sub-score
# and combined, beside the spectral-angle baselines; perturbed copies;
# 50/50 mixtures; one unknown against 120 entries in process), then whole
# processes: 1,000 unknowns against the catalogue in one run, with the peak
# memory, and one unknown alone.
# Usage: scripts/bench.d/match.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: match.sh BUILD_DIR}"
binary="$build/litvis"
eval_program="$build/bench/litvis_match_eval"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

if [ -x "$eval_program" ]; then
  "$eval_program"
else
  echo "($eval_program is missing: configure with -DLITVIS_BENCH=ON)"
fi

# Identification against a real library: leave one out over a USGS copy's
# minerals chapter (each sample's own measurements left out), over every
# unknown whose mineral remains and over those whose mineral keeps two or
# more other samples, and on the half of the samples the method's constants
# were not chosen on; beside Spectral Python's SAM on the same unknowns.
library_eval="$build/bench/litvis_match_library_eval"
splib="${LITVIS_SPLIB07:-$here/../shared/data/splib07}/ASCIIdata/ASCIIdata_splib07a"
if [ -x "$library_eval" ] && [ -d "$splib/ChapterM_Minerals" ]; then
  echo
  "$library_eval" --library "$splib" --threads "$(nproc)" --list "$tmp/unknowns.tsv"
  if /usr/bin/python3 -c 'import numpy, spectral' 2>/dev/null; then
    /usr/bin/python3 "$here/bench/yardsticks/match_library_peer.py" "$splib" "$tmp/unknowns.tsv"
  else
    echo "(python3-spectral is missing: no Spectral Python peer)"
  fi
else
  echo "(no $library_eval or no splib07 copy at $splib: no library figures)"
fi

# 1,000 unknowns against the minerals chapter, whole process, from an index
# of it: the first 1,000 of its own spectra (the chapter copied beside its
# wavelength tables, so that the index holds the chapter alone).
if [ -d "$splib/ChapterM_Minerals" ]; then
  mkdir -p "$tmp/minerals/ASCIIdata_splib07a"
  cp "$splib"/*.txt "$tmp/minerals/ASCIIdata_splib07a/"
  cp -r "$splib/ChapterM_Minerals" "$tmp/minerals/ASCIIdata_splib07a/"
  "$binary" index "$tmp/minerals" --out "$tmp/minerals.db" >/dev/null 2>&1 || true
  ls "$splib"/ChapterM_Minerals/*.txt | head -1000 >"$tmp/u1000.txt"
  mapfile -t thousand <"$tmp/u1000.txt"
  library_times=()
  for _ in 1 2 3; do
    t0=$(date +%s%N)
    "$binary" match --library "$tmp/minerals.db" --format csv --top 3 "${thousand[@]}" \
      >"$tmp/library.csv" 2>/dev/null || true
    t1=$(date +%s%N)
    library_times+=($(( (t1 - t0) / 1000000 )))
  done
  t0=$(date +%s%N)
  "$binary" match --library "$tmp/minerals.db" --format csv --top 3 "${thousand[0]}" >/dev/null 2>&1 || true
  t1=$(date +%s%N)
  printf '\n1,000 of its spectra against the minerals chapter (%s references, an index), whole process on %s threads\n' \
    "$(sqlite3 "$tmp/minerals.db" 'select count(*) from records' 2>/dev/null || echo '?')" "$(nproc)"
  printf '  wall time, median of 3                %d ms (one unknown alone: %d ms, the calibration included)\n' \
    "$(printf '%s\n' "${library_times[@]}" | sort -n | sed -n 2p)" "$(( (t1 - t0) / 1000000 ))"
  echo "  (beside it, Spectral Python's SAM ranking of 1,000 unknowns: 1,000 times its time per unknown above)"
fi

# 1,000 unknowns: the exported spectra of the bundled entries, each copied
# with its own noise (SNR 100) and gain, as a survey's CSV files would come.
"$binary" export --format csv --out "$tmp/export" >/dev/null 2>&1
mkdir -p "$tmp/unknowns"
python3 - "$tmp/export" "$tmp/unknowns" <<'PY'
import csv, glob, os, random, sys
source, out = sys.argv[1], sys.argv[2]
spectra = []
for path in sorted(glob.glob(os.path.join(source, "*.spectrum.csv"))):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    spectra.append([(float(r["wavelength_um"]), float(r["reflectance_percent"])) for r in rows])
random.seed(1)
for i in range(1000):
    points = spectra[i % len(spectra)]
    mean = sum(v for _, v in points) / len(points)
    gain = random.uniform(0.8, 1.2)
    with open(os.path.join(out, "u%04d.csv" % i), "w") as f:
        f.write("wavelength_um,reflectance_percent\n")
        for w, v in points:
            f.write("%.5f,%.4f\n" % (w, v * gain + random.gauss(0, mean / 100)))
PY

now_ns() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
times=()
for _ in 1 2 3 4 5; do
  t0=$(now_ns)
  "$binary" match --format csv --top 3 "$tmp"/unknowns/*.csv >"$tmp/out.csv"
  t1=$(now_ns)
  times+=($(( (t1 - t0) / 1000000 )))
done
first_right=$(python3 - "$tmp/out.csv" "$tmp/export" <<'PY'
import csv, glob, os, sys
names = sorted(os.path.basename(p)[:3] for p in glob.glob(os.path.join(sys.argv[2], "*.spectrum.csv")))
right = total = 0
with open(sys.argv[1], newline="") as f:
    for row in csv.DictReader(f):
        if row["rank"] != "1":
            continue
        index = int(os.path.basename(row["unknown"])[1:5])
        total += 1
        right += int(row["entry"]) == int(names[index % len(names)])
print("%d of %d" % (right, total))
PY
)
printf '\n1,000 unknowns (CSV, gain 0.8-1.2, SNR 100) against the %s entries, whole process\n' \
  "$(ls "$tmp"/export/*.spectrum.csv | wc -l)"
printf '  wall time, median of 5                %d ms\n' \
  "$(printf '%s\n' "${times[@]}" | median)"
/usr/bin/time -f '%M' -o "$tmp/rss" "$binary" match --format csv "$tmp"/unknowns/*.csv >/dev/null
printf '  peak resident memory                  %.1f MiB\n' \
  "$(awk '{print $1 / 1024}' "$tmp/rss")"
printf '  copies whose own entry ranks first    %s\n' "$first_right"
single=()
for _ in $(seq 11); do
  t0=$(now_ns)
  "$binary" match --format csv "$tmp/unknowns/u0000.csv" >/dev/null
  t1=$(now_ns)
  single+=($(( (t1 - t0) / 1000 )))
done
printf '  one unknown, whole process, median of 11  %d us\n' \
  "$(printf '%s\n' "${single[@]}" | median)"
