#!/usr/bin/env bash
# The graph as a picture in a real sixel terminal: xterm emulating a VT340
# under a virtual X server runs litvis on the fixture disk, keys are typed
# into it as a person would, and the X display's picture of the terminal at
# the graph must equal the screenshot litvis wrote of the same wait, scaled
# by the whole factor that fits the terminal's cells, dot for dot.
# Usage: xterm_pictures.sh LITVIS FIXTURE_DISK FONT_SIZE
# Exits 77 (skipped) when a tool it needs is missing.
set -euo pipefail
litvis="$1"
disk="$2"
font_size="$3"

for tool in Xvfb xterm xdotool import compare convert xwininfo; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (Debian: xvfb, xterm, xdotool, imagemagick, x11-utils)"
    exit 77
  fi
done

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A display number of the server's own choosing, so parallel runs never meet.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1700x1100x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "SKIP: Xvfb did not start"; cat "$work/xvfb.log"; exit 77; }
export DISPLAY=":$(head -n1 "$work/display")"

mkdir "$work/shots"
# No border, no blinking cursor; pictures as large as the screen.
xterm -ti vt340 -b 0 -geometry 80x25+0+0 -fa 'DejaVu Sans Mono' -fs "$font_size" \
  -xrm 'XTerm*cursorBlink: false' -xrm 'XTerm*maxGraphicSize: 2000x2000' \
  -e sh -c "'$litvis' --drive '$disk' --display terminal --screenshots '$work/shots' \
    2>'$work/stderr'; echo \$? >'$work/status'" &

wid=""
for _ in $(seq 300); do
  wid="$(xdotool search --class xterm 2>/dev/null | head -n1 || true)"
  [ -n "$wid" ] && [ -e "$work/shots/screen-001.png" ] && break
  sleep 0.1
done
[ -n "$wid" ] || { echo "FAIL: no xterm window"; exit 1; }
xdotool windowfocus --sync "$wid"

# Generous waits: the suite may run beside many other tests, or under the
# sanitizers, and a slow machine is no fault of the terminal picture.
wait_for() {
  for _ in $(seq 600); do [ -e "$1" ] && return 0; sleep 0.05; done
  echo "FAIL: $1 never appeared"; cat "$work/stderr" || true; exit 1
}
# The disk swap, entry 1, two record pages: the fifth wait is the graph.
wait_for "$work/shots/screen-001.png"; xdotool key Return
wait_for "$work/shots/screen-002.png"; xdotool type 1; xdotool key Return
wait_for "$work/shots/screen-003.png"; xdotool key Return
wait_for "$work/shots/screen-004.png"; xdotool key Return
wait_for "$work/shots/screen-005.png"
# The terminal draws what it was sent in its own time: photograph it until
# the picture is complete, or give up after about 20 seconds.
differ="not compared"
for _ in $(seq 40); do
  sleep 0.5
  import -window "$wid" "$work/terminal.png"
  read -r width height < <(xwininfo -id "$wid" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
  scale=$(( width / 640 < height / 400 ? width / 640 : height / 400 ))
  [ "$scale" -ge 1 ] || { echo "FAIL: cells too small for the test's font (${width}x${height})"; exit 1; }
  w=$((640 * scale)); h=$((400 * scale))
  convert "$work/terminal.png" -crop "${w}x${h}+0+0" +repage -colorspace gray "$work/shown.png"
  convert "$work/shots/screen-005.png" -sample "$((scale * 100))%" -colorspace gray "$work/expected.png"
  differ="$(compare -metric AE "$work/shown.png" "$work/expected.png" "$work/diff.png" 2>&1 || true)"
  [ "$differ" = "0" ] && break
done
echo "terminal ${width}x${height} pixels: picture scale $scale"
echo "pixels that differ: $differ"

# Leave the program as a person would.
xdotool key Return
wait_for "$work/shots/screen-006.png"; xdotool type -- -1; xdotool key Return
for _ in $(seq 300); do [ -s "$work/status" ] && break; sleep 0.1; done

if [ "${LITVIS_KEEP_XTERM_PICTURE:-}" != "" ]; then cp "$work/terminal.png" "$LITVIS_KEEP_XTERM_PICTURE"; fi
[ "$differ" = "0" ] || { echo "FAIL: the terminal's picture is not the screen picture"; exit 1; }
[ "$(cat "$work/status" 2>/dev/null)" = "0" ] || { echo "FAIL: litvis ended with status $(cat "$work/status" 2>/dev/null)"; cat "$work/stderr"; exit 1; }
echo "PASS"
