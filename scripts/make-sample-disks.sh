#!/usr/bin/env bash
# Rebuilds the bundled sample disks (data/control, data/data) from
# data/catalog.csv and the USGS Spectral Library Version 7 ASCII files.
# Usage: scripts/make-sample-disks.sh LIBRARY_DIR [LITVIS_BINARY]
#   LIBRARY_DIR    the unpacked library, laid out as the USGS publishes it:
#                  LIBRARY_DIR/ASCIIdata/ASCIIdata_splib07a/ with its
#                  splib07a_Wavelengths_*.txt files and the ChapterM_Minerals
#                  and ChapterS_SoilsAndMixtures folders (see data/README.md).
#                  A folder holding spectra/usgs_splib07 is taken too.
#   LITVIS_BINARY  a built litvis; without it the build in ./build is used (and made)
# The program never needs the library at run or test time: the disks made
# here are committed.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
given="${1:?usage: scripts/make-sample-disks.sh LIBRARY_DIR [LITVIS_BINARY]}"
library="$given"
if [ -d "$given/spectra/usgs_splib07" ]; then library="$given/spectra/usgs_splib07"; fi
chapter="$library/ASCIIdata/ASCIIdata_splib07a"
if [ ! -d "$chapter/ChapterM_Minerals" ] || [ ! -d "$chapter/ChapterS_SoilsAndMixtures" ]; then
  echo "make-sample-disks: $given is not the USGS library laid out as published: there is" \
       "no ASCIIdata/ASCIIdata_splib07a/ChapterM_Minerals and ChapterS_SoilsAndMixtures" \
       "in it (see data/README.md, Rebuilding)" >&2
  exit 2
fi

litvis="${2:-}"
if [ -z "$litvis" ]; then
  litvis="$here/build/litvis"
  if [ ! -x "$litvis" ]; then
    cmake -S "$here" -B "$here/build" -G Ninja >&2
  fi
  cmake --build "$here/build" --target litvis >&2
fi

exec "$litvis" make-disk \
  --catalog "$here/data/catalog.csv" \
  --library "$library" \
  --control-disk "$here/data/control" \
  --data-disk "$here/data/data" \
  --replace
