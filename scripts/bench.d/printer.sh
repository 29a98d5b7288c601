#!/usr/bin/env bash
# Printer figures:
#   print-preview's peak resident memory on the largest pages a stream may
#   ask for and on a 10 MB stream, with its wall time;
#   the time a hardcopy adds to a run when it goes to a CUPS queue on a
#   private cupsd (from the key to the job submitted), or why that figure is
#   left out.
# Usage: scripts/bench.d/printer.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:?usage: printer.sh BUILD_DIR}"
binary="$build/litvis"
work="$(mktemp -d)"
cupsd_pid=""
cleanup() {
  if [ -n "$cupsd_pid" ]; then kill "$cupsd_pid" 2>/dev/null || true; wait "$cupsd_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "printer:"
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
def image(n, byte):
    return b"\x1bS%04d" % n + bytes([byte]) * n
# 100 pages of 4000 x 8000 dots: the largest picture the limits allow.
page = image(4000, 0x55) + b"\r\n" * 1000 + b"\x0c"
open(f"{work}/largest.prn", "wb").write(page * 100)
# 10 MB of bit-image data in full-width bands, as many pages as it takes.
band = image(4000, 0xA5) + b"\r\n"
body = bytearray()
while len(body) + 400 * len(band) + 1 <= 10 * 1000 * 1000:
    body += band * 400 + b"\x0c"
while len(body) + len(band) + 1 <= 10 * 1000 * 1000:
    body += band
open(f"{work}/ten-mb.prn", "wb").write(bytes(body) + b"\x0c")
# One band asking for 9999 columns, then 20000 line ends: refused at once.
open(f"{work}/hostile.prn", "wb").write(b"\x1bS9999" + b"\0" * 9999 + b"\r\n" * 20000)
PY
for input in largest ten-mb hostile; do
  size=$(stat -c %s "$work/$input.prn")
  set +e
  /usr/bin/time -f "%M %e" -o "$work/time" "$binary" print-preview "$work/$input.prn" \
    -o "$work/$input.png" 2>"$work/err" >/dev/null
  status=$?
  set -e
  read -r kib seconds < <(tail -n 1 "$work/time")
  printf '  print-preview %-8s %9d bytes: peak %6.1f MiB, %5.2f s, status %d %s\n' "$input" "$size" \
    "$(echo "$kib / 1024" | bc -l)" "$seconds" "$status" "$(head -c 90 "$work/err" | tr '\n' ' ')"
done

# A private cupsd with one queue whose backend keeps each document.
if ! command -v cupsd >/dev/null || [ ! -d /usr/lib/cups/daemon ]; then
  echo "  cups hardcopy: left out, cupsd is not installed"
  exit 0
fi
r="$work/cups"
mkdir -p "$r"/{conf,spool,cache,state,log,tmp,out,bin/backend}
chmod 755 "$r"; chmod 1777 "$r/tmp"
for sub in daemon filter cgi-bin monitor notifier driver; do
  [ -e "/usr/lib/cups/$sub" ] && ln -s "/usr/lib/cups/$sub" "$r/bin/$sub"
done
cat >"$r/bin/backend/capture" <<'SH'
#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct capture "Unknown" "Capture"'; exit 0; fi
dir="${DEVICE_URI#capture:}"
if [ -n "$6" ]; then cat "$6"; else cat; fi > "$dir/.job-$1" && mv "$dir/.job-$1" "$dir/job-$1"
SH
chmod 700 "$r/bin/backend/capture"
{
  echo "ServerRoot $r/conf"; echo "RequestRoot $r/spool"; echo "CacheDir $r/cache"
  echo "StateDir $r/state"; echo "TempDir $r/tmp"; echo "ServerBin $r/bin"
  echo "ErrorLog $r/log/error_log"; echo "AccessLog $r/log/access_log"
  echo "PageLog $r/log/page_log"; echo "LogFileGroup root"
  if [ "$(id -u)" = 0 ]; then echo "User lp"; echo "Group lp"; fi
} >"$r/conf/cups-files.conf"
cat >"$r/conf/cupsd.conf" <<CONF
Listen $r/cups.sock
LogLevel warn
Browsing No
DefaultAuthType None
WebInterface No
<Location />
Order allow,deny
Allow all
</Location>
<Policy default>
<Limit All>
Order deny,allow
Allow all
</Limit>
</Policy>
CONF
printf '<Printer TEST>\nDeviceURI capture:%s/out\nState Idle\nAccepting Yes\nShared No\n</Printer>\n' \
  "$r" >"$r/conf/printers.conf"
cupsd -f -c "$r/conf/cupsd.conf" -s "$r/conf/cups-files.conf" >"$r/log/out" 2>&1 &
cupsd_pid=$!
for _ in $(seq 100); do [ -S "$r/cups.sock" ] && break; sleep 0.05; done
if [ ! -S "$r/cups.sock" ]; then
  echo "  cups hardcopy: left out, cupsd did not start: $(head -c 200 "$r/log/out")"
  exit 0
fi
export CUPS_SERVER="$r/cups.sock"
disk="$here/tests/fixtures/disk"
now_ns() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
run() {
  local start end
  start=$(now_ns)
  printf '\n1\n\n\n%s\n-1\n' "$1" | "$binary" --display transcript --drive "$disk" \
    --printer cups:TEST >/dev/null 2>"$work/cups.err"
  end=$(now_ns)
  echo $(((end - start) / 1000))
}
for _ in $(seq 11); do run ""; done | median >"$work/plain"
for _ in $(seq 11); do run p; done | median >"$work/printed"
jobs=$(ls "$r/out" | grep -c '^job-' || true)
plain=$(cat "$work/plain"); printed=$(cat "$work/printed")
printf '  cups hardcopy: a run with p takes %.1f ms, without %.1f ms: the job is made and sent in %.1f ms (%d jobs arrived)\n' \
  "$(echo "$printed / 1000" | bc -l)" "$(echo "$plain / 1000" | bc -l)" \
  "$(echo "($printed - $plain) / 1000" | bc -l)" "$jobs"
