#!/usr/bin/env bash
# A whole real library as list and index read it, against yardsticks that
# do the same work, run alternately in one run (whole processes, the median
# of 7 rounds, the peak resident memory of the largest round):
#   litvis index --no-calibration of the splib07a folder (its records and
#   spectra: the work the yardstick does) against Spectral Python's
#   USGSDatabase.create of an ASCIIdata folder holding only that folder (a
#   link to it in a temporary folder: Spectral Python wants the library's
#   layout, and litvis follows no link out of a folder it reads), both
#   writing an SQLite database of those spectra into the same temporary
#   folder; then litvis index as match wants it, with its calibration;
#   list --library INDEX --find kaolin against grep -ril kaolin over the
#   splib07a folder (ten runs a round, for commands of milliseconds); then
#   match --sensor worldview3 over an index that holds the library at
#   WorldView-3's bands against one that does not, and over one that holds
#   the confidence calibration at the bands too.
# The USGS copy: $LITVIS_SPLIB07 (default ../shared/data/splib07 beside the
# repository); without it, or without python3-spectral, it says so.
# Usage: scripts/bench.d/library.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: library.sh BUILD_DIR}"
binary="$build/litvis"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
splib="${LITVIS_SPLIB07:-$here/../shared/data/splib07}"
source="$splib/ASCIIdata/ASCIIdata_splib07a"
if [ ! -d "$source" ]; then
  echo "library: skipped (no USGS splib07 copy at $splib; set LITVIS_SPLIB07)"
  exit 0
fi
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/ASCIIdata"
ln -s "$(cd "$source" && pwd)" "$tmp/ASCIIdata/ASCIIdata_splib07a"

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
largest() { sort -g | tail -n 1; }

# One round of a command: "SECONDS KILOBYTES", its wall time and (from GNU
# time) its peak resident memory.
round() {
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$tmp/time" "$@" >/dev/null 2>&1 || true
  t1=$(date +%s%N)
  echo "$(awk -v d=$(( t1 - t0 )) 'BEGIN { printf "%.4f", d / 1e9 }') $(tail -n 1 "$tmp/time")"
}

# A command of a few milliseconds, run 10 times in one round: "SECONDS 0",
# the wall time of one run (the process's start included), without the
# milliseconds that the clock and GNU time add to a round of one run.
batch_round() {
  local t0 t1
  t0=$(date +%s%N)
  for _ in 1 2 3 4 5 6 7 8 9 10; do "$@" >/dev/null 2>&1 || true; done
  t1=$(date +%s%N)
  echo "$(awk -v d=$(( t1 - t0 )) 'BEGIN { printf "%.5f", d / 1e10 }') 0"
}

# Runs A and B in turn, ROUNDS times each; prints the median wall seconds
# and the largest peak memory of each.
alternate() {
  local rounds="$1" a="$2" b="$3" a_times=() b_times=() a_memory=() b_memory=()
  for _ in $(seq "$rounds"); do
    read -r t m < <(eval "$a")
    a_times+=("$t"); a_memory+=("$m")
    read -r t m < <(eval "$b")
    b_times+=("$t"); b_memory+=("$m")
  done
  echo "$(printf '%s\n' "${a_times[@]}" | median) $(printf '%s\n' "${a_memory[@]}" | largest)" \
    "$(printf '%s\n' "${b_times[@]}" | median) $(printf '%s\n' "${b_memory[@]}" | largest)"
}

spectra="$(find -L "$tmp/ASCIIdata" -type f -name 'splib07a_*.txt' | wc -l)"
echo "library: the USGS splib07a measured spectra, $spectra files, in $tmp"

if /usr/bin/python3 -c 'import spectral' 2>/dev/null; then
  # The index as match wants it (with its confidence calibration, fitted by
  # leave-one-out over the library), and the records and spectra alone:
  # the work the yardstick does.
  calibrated_round() { rm -f "$tmp/calibrated.sqlite"; round "$binary" index "$source" --out "$tmp/calibrated.sqlite"; }
  index_round() { rm -f "$tmp/litvis.sqlite"; round "$binary" index "$source" --no-calibration --out "$tmp/litvis.sqlite"; }
  peer_round() {
    rm -f "$tmp/spectral.sqlite"
    round /usr/bin/python3 -c 'import sys
from spectral.database import USGSDatabase
USGSDatabase.create(sys.argv[1], sys.argv[2])' "$tmp/spectral.sqlite" "$tmp/ASCIIdata"
  }
  read -r ours memory theirs theirMemory < <(alternate 7 index_round peer_round)
  read -r calibrated calibratedMemory _ _ < <(alternate 3 calibrated_round index_round)
  entries="$(sqlite3 "$tmp/litvis.sqlite" 'SELECT count(*) FROM records' 2>/dev/null || echo '?')"
  peer="$(sqlite3 "$tmp/spectral.sqlite" 'SELECT count(*) FROM Samples' 2>/dev/null || echo '?')"
  printf 'index: litvis index --no-calibration  %7.3f s  %7d KiB resident  (%s spectra)\n' "$ours" "$memory" "$entries"
  printf 'index: USGSDatabase.create            %7.3f s  %7d KiB resident  (%s spectra)\n' "$theirs" "$theirMemory" "$peer"
  awk -v a="$ours" -v b="$theirs" -v m="$memory" 'BEGIN {
    printf "index: %.1fx the speed of Spectral Python; %.1f MiB resident\n",
      (a > 0 ? b / a : 0), m / 1024 }'
  printf 'index: litvis index (with match'"'"'s calibration)  %7.3f s  %7d KiB resident\n' \
    "$calibrated" "$calibratedMemory"
else
  echo "index: no Spectral Python (python3-spectral) to compare with"
  rm -f "$tmp/litvis.sqlite"
  "$binary" index "$source" --out "$tmp/litvis.sqlite" >/dev/null 2>&1 || true
fi

if [ -f "$tmp/litvis.sqlite" ]; then
  find_round() { batch_round "$binary" list --library "$tmp/litvis.sqlite" --find kaolin; }
  grep_round() { batch_round grep -ril kaolin "$source"; }
  read -r ours memory theirs theirMemory < <(alternate 7 find_round grep_round)
  found="$("$binary" list --library "$tmp/litvis.sqlite" --find kaolin --format csv | tail -n +2 | wc -l)"
  files="$(grep -ril kaolin "$source" | wc -l)"
  printf 'find:  list --library INDEX --find kaolin  %7.4f s  (%s entries)\n' "$ours" "$found"
  printf 'find:  grep -ril kaolin FOLDER             %7.4f s  (%s files)\n' "$theirs" "$files"
  awk -v a="$ours" -v b="$theirs" 'BEGIN {
    printf "find:  %.1fx the speed of grep\n", (a > 0 ? b / a : 0) }'
fi

if [ -f "$tmp/litvis.sqlite" ]; then
  # The library at a sensor's bands: kept by the index, or convolved by
  # each match (the rest of the run, its calibration at the bands, is the
  # same for both).
  rm -f "$tmp/sensor.sqlite"
  sensor_index() { rm -f "$tmp/sensor.sqlite"; round "$binary" index "$source" --no-calibration --sensor worldview3 --out "$tmp/sensor.sqlite"; }
  read -r indexed indexedMemory < <(sensor_index)
  unknown="$(find -L "$source" -name 'splib07a_Kaolinite_CM9_BECKb_AREF.txt' | head -n 1)"
  if [ -n "$unknown" ] && [ -f "$tmp/sensor.sqlite" ]; then
    stored_round() { round "$binary" match --library "$tmp/sensor.sqlite" --sensor worldview3 "$unknown"; }
    convolved_round() { round "$binary" match --library "$tmp/litvis.sqlite" --sensor worldview3 "$unknown"; }
    read -r stored storedMemory convolved convolvedMemory < <(alternate 3 stored_round convolved_round)
    printf 'sensor: litvis index --no-calibration --sensor worldview3  %7.3f s  %7d KiB resident\n' "$indexed" "$indexedMemory"
    printf 'sensor: match --sensor worldview3, values from the index   %7.3f s  %7d KiB resident\n' "$stored" "$storedMemory"
    printf 'sensor: match --sensor worldview3, convolved at run time   %7.3f s  %7d KiB resident\n' "$convolved" "$convolvedMemory"
    # With the calibration at the bands kept too (index without
    # --no-calibration), against values only.
    calibrated_index() { rm -f "$tmp/calibrated.sqlite"; round "$binary" index "$source" --sensor worldview3 --out "$tmp/calibrated.sqlite"; }
    read -r calibratedIndex calibratedIndexMemory < <(calibrated_index)
    if [ -f "$tmp/calibrated.sqlite" ]; then
      calibrated_round() { round "$binary" match --library "$tmp/calibrated.sqlite" --sensor worldview3 "$unknown"; }
      read -r calibrated calibratedMemory stored storedMemory < <(alternate 3 calibrated_round stored_round)
      printf 'sensor: litvis index --sensor worldview3 (+ calibrations)   %7.3f s  %7d KiB resident\n' "$calibratedIndex" "$calibratedIndexMemory"
      printf 'sensor: match --sensor worldview3, calibration from index %7.3f s  %7d KiB resident\n' "$calibrated" "$calibratedMemory"
      printf 'sensor: match --sensor worldview3, calibrated at run time  %7.3f s  %7d KiB resident\n' "$stored" "$storedMemory"
    fi
  fi
fi
