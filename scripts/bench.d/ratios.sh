#!/usr/bin/env bash
# The whole-program figures as ratios to their yardsticks, measured side by
# side in one run: the tour against a floor program that only reads and
# converts the disks' numbers, start-up against an empty process, make-disk
# and export against Python scripts that do less, replacing an export against
# writing it fresh, images against folders.
# Usage: scripts/bench.d/ratios.sh BUILD_FOLDER [ROUNDS]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:?usage: ratios.sh BUILD_FOLDER [ROUNDS]}"
if ! /usr/bin/python3 -c 'import numpy, spectral' 2>/dev/null; then
  echo "ratios: skipped (needs python3-numpy and python3-spectral)"
  exit 0
fi
exec /usr/bin/python3 "$here/bench/yardsticks/ratios.py" "$build" "${2:-11}"
