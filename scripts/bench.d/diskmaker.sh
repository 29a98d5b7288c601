#!/usr/bin/env bash
# make-disk over a library of 1,000 generated ECOSTRESS-style spectra (2,151
# pairs each, descending nanometres, percent): reading, resampling onto the
# 800-point table and writing nine disk pairs (--split). Target: under 2 s.
# Usage: scripts/bench.d/diskmaker.sh BUILD_FOLDER
set -euo pipefail
build="${1:?usage: diskmaker.sh BUILD_FOLDER}"
binary="$build/litvis"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir "$work/library"
awk -v dir="$work/library" 'BEGIN {
  for (s = 1; s <= 1000; s++) {
    file = sprintf("%s/mineral.generated.s%04d.txt", dir, s)
    printf "Name: Generated %d\r\nType: Mineral\r\nClass: Test\r\nSample No.: G%04d\r\n", s, s > file
    printf "Description: generated spectrum %d\r\nX Units: Wavelength (nanometers)\r\n", s > file
    printf "Y Units: Reflectance (percent)\r\nNumber of X Values: 2151\r\n\r\n" > file
    for (i = 2150; i >= 0; i--) {
      w = 350 + i
      printf "%.1f\t%.4f\r\n", w, 40 + 20 * sin(w / 97.0 + s) - 15 * exp(-((w - 2206) / 12) ^ 2) > file
    }
    close(file)
  }
}'

best=""
for run in 1 2 3; do
  rm -rf "$work/disks"
  t0=$(date +%s%N)
  "$binary" make-disk --auto --split --library "$work/library" \
    --control-disk "$work/disks/control" --data-disk "$work/disks/data" >/dev/null 2>&1
  t1=$(date +%s%N)
  ms=$(( (t1 - t0) / 1000000 ))
  if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
done
pairs=$(ls -d "$work/disks"/control-* | wc -l)
echo "make-disk --auto of 1000 ECOSTRESS-style spectra ($pairs disk pairs): ${best} ms wall (best of 3; target under 2000 ms)"
