#!/usr/bin/env bash
# Builds the benchmarks with the flags the program ships with and prints
# every figure: the stage benchmarks, then the whole-program tour on the
# bundled sample disks.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build-bench"
LITVIS_BENCH=1 "$here/scripts/setup.sh" "$build" -DLITVIS_BENCH=ON -DLITVIS_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
"$build/bench/litvis_bench" "$@"
echo
"$here/scripts/tour.sh" "$build/litvis"
# Each scripts/bench.d/*.sh prints the figures of one more part, given the
# benchmark build folder.
for part in "$here"/scripts/bench.d/*.sh; do
  [ -e "$part" ] || continue
  echo
  bash "$part" "$build"
done
