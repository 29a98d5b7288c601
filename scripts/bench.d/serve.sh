#!/usr/bin/env bash
# Figures of litvis serve under load on loopback, each run bounded in time:
# every route beside nginx under wrk (the server on one core, wrk on two
# others), matches at 8 connections, then screen sessions touring the
# program (a key, then the time to its new screen) at 1 and 16 sessions,
# beside 64 clients asking for entries and 200 slow clients holding half a
# request each.
# Usage: scripts/bench.d/serve.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: serve.sh BUILD_DIR}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
python3 "$here/serve_wrk.py" "$build/litvis" 3 3 4,5
SERVER_CORE=3 python3 "$here/serve_load.py" "$build/litvis" 0 1 0 5
SERVER_CORE=3 python3 "$here/serve_load.py" "$build/litvis" 64 16 200 5
# The page over the whole USGS library ($LITVIS_SPLIB07, default
# ../shared/data/splib07 beside the repository, the main checkout's when
# this is one of its worktrees) through its index, or, with no copy, over
# 2,500 spectra made here in five chapters.
root="$(cd "$here/../.." && pwd)"
if common="$(git -C "$root" rev-parse --path-format=absolute --git-common-dir 2>/dev/null)"; then
  root="$(dirname "$common")"
fi
splib="${LITVIS_SPLIB07:-$root/../shared/data/splib07}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
if [ -d "$splib/ASCIIdata" ]; then
  "$build/litvis" index "$splib" --out "$tmp/library.db" 2>/dev/null || true
  library="$tmp/library.db"
else
  python3 - "$tmp/library" <<'PY'
import math, os, sys
chapters = ['ChapterA_Artificial', 'ChapterM_Minerals', 'ChapterS_Soils', 'ChapterV_Vegetation', 'ChapterL_Liquids']
for i in range(2500):
    folder = os.path.join(sys.argv[1], chapters[i % 5])
    os.makedirs(folder, exist_ok=True)
    centre = 1.4 + (i % 17) * 0.06
    rows = ['wavelength_um,reflectance'] + [
        f'{0.4 + k * 0.0042:.4f},{0.3 + 0.08 * k / 500 - 0.15 * math.exp(-((0.4 + k * 0.0042 - centre) / 0.04) ** 2):.5f}'
        for k in range(500)]
    open(os.path.join(folder, f'Sample_{i + 1}.csv'), 'w').write('\n'.join(rows) + '\n')
PY
  library="$tmp/library"
fi
node "$here/serve_page.mjs" "$build/litvis" "$library" 5
