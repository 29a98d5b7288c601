#!/usr/bin/env bash
# Writes a picture of the graph screen of one entry of the bundled sample
# disks, as the program shows it, for the documentation.
#
#   tools/make_graph_screenshot.sh BUILD_DIR OUTPUT.png [ENTRY]
#
# ENTRY is the entry number in the selection list (default 2, kaolinite KGa-1).
set -euo pipefail

build=${1:?usage: make_graph_screenshot.sh BUILD_DIR OUTPUT.png [ENTRY]}
output=${2:?usage: make_graph_screenshot.sh BUILD_DIR OUTPUT.png [ENTRY]}
entry=${3:-2}

shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT

# Enter at the disk swap, the entry, Enter through its record pages; the
# input then ends, which ends the run like quitting.
printf '\n%s\n\n\n\n\n\n\n' "$entry" |
  "$build/litvis" --display transcript --screenshots "$shots" >"$shots/transcript.txt"

wait=$(sed -n 's/^--- screen \([0-9]*\) graph cursor .*/\1/p' "$shots/transcript.txt" | head -n 1)
if [[ -z "$wait" ]]; then
  echo "make_graph_screenshot: entry $entry showed no graph" >&2
  exit 1
fi
mkdir -p "$(dirname "$output")"
cp "$shots/$(printf 'screen-%03d.png' "$wait")" "$output"
echo "$output"
