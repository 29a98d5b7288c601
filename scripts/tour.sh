#!/usr/bin/env bash
# Runs the real binary in transcript mode through every entry of a catalogue
# (select, every page, the graph, next) and prints the figures:
#   start-up to the disk-swap prompt (median of 21 runs),
#   the median wall time of one pass (a run through one entry, less start-up),
#   the peak resident memory of one whole tour.
# Usage: scripts/tour.sh BINARY [CONTROL_DISK DATA_DISK]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
binary="${1:?usage: tour.sh BINARY [CONTROL_DISK DATA_DISK]}"
control="${2:-$here/data/control}"
data="${3:-$here/data/data}"
disks=(--display transcript --control-disk "$control" --data-disk "$data")

now_ns() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {if (NR == 0) print 0; else print a[int((NR + 1) / 2)]}'; }

# Entries: the numbers the selection list shows.
listing="$(printf '\n\n\n\n-1\n' | "$binary" "${disks[@]}")"
# Items stand in four columns of 19; the highest number is the count.
count="$(printf '%s\n' "$listing" | awk '
  /^--- screen/ { next }
  { for (c = 0; c < 4; c++) { f = substr($0, c * 19 + 1, 4)
      if (f ~ /^ *[0-9]+ $/ && f + 0 > max) max = f + 0 } }
  END { print max + 0 }')"
[ "$count" -gt 0 ] || { echo "tour: no entries found" >&2; exit 1; }

# Replies for one entry: its number, then Enter for every page, the hold and
# the graph prompt; spare Enters at the selection just show the list again.
pass_input() { printf '%s\n' "$1"; for _ in 1 2 3 4 5 6 7 8; do printf '\n'; done; }

startups=()
for _ in $(seq 21); do
  t0=$(now_ns); "$binary" "${disks[@]}" </dev/null >/dev/null; t1=$(now_ns)
  startups+=($(( (t1 - t0) / 1000 )))
done
startup_us="$(printf '%s\n' "${startups[@]}" | median)"

passes=()
for i in $(seq "$count"); do
  input="$(printf '\n'; pass_input "$i"; printf -- '-1\n')"
  t0=$(now_ns); printf "%s\n" "$input" | "$binary" "${disks[@]}" >/dev/null 2>&1 || true; t1=$(now_ns)
  passes+=($(( (t1 - t0) / 1000 - startup_us )))
done
pass_us="$(printf '%s\n' "${passes[@]}" | median)"

tour_input="$(printf '\n'; for i in $(seq "$count"); do pass_input "$i"; done; printf -- '-1\n')"
rss_kb="$( (printf "%s\n" "$tour_input" | /usr/bin/time -v "$binary" "${disks[@]}" 2>&1 >/dev/null || true) |
  awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')"

printf 'entries                         %d\n' "$count"
printf 'start-up to first prompt        %d us (median of 21)\n' "$startup_us"
printf 'one pass, selection to graph    %d us wall (median over entries, output included)\n' "$pass_us"
printf 'peak resident memory, tour      %d KiB\n' "$rss_kb"
