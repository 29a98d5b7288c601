#!/usr/bin/env bash
# Rebuilds the bundled sample disks (data/control, data/data) from
# data/catalog.csv and the USGS spectral library files of the shared data
# folder. Usage: scripts/make-sample-disks.sh SHARED_DATA_DIR [LITVIS_BINARY]
#   SHARED_DATA_DIR  the folder that holds spectra/usgs_splib07 (e.g. ../shared/data)
#   LITVIS_BINARY    a built litvis; without it the build in ./build is used (and made)
# The program never needs the shared folder at run or test time: the disks
# made here are committed.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
shared="${1:?usage: scripts/make-sample-disks.sh SHARED_DATA_DIR [LITVIS_BINARY]}"
library="$shared/spectra/usgs_splib07"
if [ ! -d "$library" ]; then
  echo "make-sample-disks: no USGS library folder at $library" >&2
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
