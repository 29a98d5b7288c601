#!/usr/bin/env bash
# make-disk's time and peak memory (GNU time's maximum resident set) on two
# generated libraries:
#  - 1,000 ECOSTRESS-style spectra (2,151 pairs each, descending nanometres,
#    percent), read and averaged onto the 800-point table, nine disk pairs
#    (--auto --split).
#  - one ENVI spectral library of 4,000 spectra of 1,000 channels (16 MB of
#    float32), written by python3-spectral when it is there; each spectrum
#    is read once, the library is never read again.
# Usage: scripts/bench.d/make_disk.sh BUILD_FOLDER
set -euo pipefail
build="${1:?usage: make_disk.sh BUILD_FOLDER}"
binary="$build/litvis"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ ! -x /usr/bin/time ]; then
  echo "make-disk: GNU time (/usr/bin/time) is missing; install the time package" >&2
  exit 1
fi

mkdir "$work/ecostress"
awk -v dir="$work/ecostress" 'BEGIN {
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

# Best of three runs: wall time in ms and peak resident memory in KiB.
measure() {
  local label="$1" library="$2" best_ms="" best_kib=""
  for run in 1 2 3; do
    rm -rf "$work/disks"
    /usr/bin/time -f "%e %M" -o "$work/time" "$binary" make-disk --auto --split \
      --library "$library" --control-disk "$work/disks/control" \
      --data-disk "$work/disks/data" >/dev/null 2>&1
    read -r seconds kib <"$work/time"
    ms=$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 1000 }')
    if [ -z "$best_ms" ] || [ "$ms" -lt "$best_ms" ]; then best_ms=$ms; fi
    if [ -z "$best_kib" ] || [ "$kib" -lt "$best_kib" ]; then best_kib=$kib; fi
  done
  local pairs
  pairs=$(ls -d "$work/disks"/control-* | wc -l)
  echo "make-disk --auto --split of $label ($pairs disk pairs): ${best_ms} ms wall," \
    "$((best_kib / 1024)) MiB peak resident (best of 3)"
}

measure "1000 ECOSTRESS-style spectra" "$work/ecostress"

if /usr/bin/python3 -c "import spectral" 2>/dev/null; then
  mkdir "$work/envi"
  /usr/bin/python3 - "$work/envi/library" <<'PY'
import sys
import numpy as np
import spectral.io.envi as envi
w = np.linspace(0.4, 2.5, 1000)
rows = np.arange(4000)[:, None]
data = (0.4 + 0.2 * np.sin(w[None, :] * 3.0 + rows)).astype("f")
lib = envi.SpectralLibrary(data, {"wavelength units": "Micrometers", "wavelength": list(w)}, {})
lib.bands.centers = list(w)
lib.bands.band_unit = "Micrometers"
lib.save(sys.argv[1], "generated")
PY
  measure "one ENVI library of 4000 spectra of 1000 channels" "$work/envi" \
    "each spectrum read once"
else
  echo "make-disk ENVI library: skipped (python3-spectral is missing)"
fi
