#!/usr/bin/env bash
# The graph as a picture in a real terminal under a virtual X server: the
# terminal runs litvis on the fixture disk with --graphics auto, so litvis
# must find out by itself that it shows pictures; keys are typed into it as
# a person would, and the X display's picture of the terminal at the graph
# must equal the screenshot litvis wrote of the same wait, scaled by the
# whole factor litvis chooses for the terminal's cells, dot for dot.
# Usage: real_terminal_pictures.sh LITVIS FIXTURE_DISK TERMINAL FONT [COLUMNS ROWS]
#   TERMINAL: xterm (emulating a VT340: sixel), kitty (its own graphics,
#   rendered by software OpenGL) or mlterm (sixel).
#   FONT: a point size, or for xterm a bitmap font name such as 6x13.
# Exits 77 (skipped) with the reason when the terminal cannot run here, or
# fails (status 1) when LITVIS_REQUIRE_TOOLS=1 says the tools were installed.
set -euo pipefail
litvis="$1"
disk="$2"
term="$3"
font="$4"
columns="${5:-80}"
rows="${6:-25}"

skip() {
  if [ "${LITVIS_REQUIRE_TOOLS:-}" = 1 ]; then
    echo "FAIL: $* (LITVIS_REQUIRE_TOOLS=1: the tool is required)"
    exit 1
  fi
  echo "SKIP: $*"
  exit 77
}

case "$term" in
  xterm) package=xterm ;;
  kitty) package=kitty ;;
  mlterm) package=mlterm ;;
  *) echo "FAIL: unknown terminal $term"; exit 2 ;;
esac
for tool in Xvfb "$term" xdotool import compare convert xwininfo xdpyinfo; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    skip "$tool is not installed (Debian: xvfb, $package, xdotool, imagemagick, x11-utils)"
  fi
done

work="$(mktemp -d)"
xvfb_pid=""
term_pid=""
cleanup() {
  if [ -n "$term_pid" ]; then kill "$term_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  if [ -n "${LITVIS_KEEP_WORK:-}" ]; then cp -r "$work" "$LITVIS_KEEP_WORK"; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A display number of the server's own choosing, so parallel runs never meet.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1700x1100x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; skip "Xvfb did not start"; }
export DISPLAY=":$(head -n1 "$work/display")"
exec 3>&-
# The number comes once the server listens; a client is let in only when
# the server answers, so ask it until it does before a terminal is started.
for _ in $(seq 300); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
if ! xdpyinfo >/dev/null 2>&1; then
  cat "$work/xvfb.log"
  kill -0 "$xvfb_pid" 2>/dev/null || echo "Xvfb has ended"
  skip "Xvfb on $DISPLAY does not answer"
fi

mkdir "$work/shots"
run="'$litvis' --drive '$disk' --display terminal --graphics auto --screenshots '$work/shots' \
  2>'$work/stderr'; echo \$? >'$work/status'"
# Each test has an X server of its own, so the terminal's own window class
# finds its window.
class="$term"
# Each terminal without border, padding, scroll bar or blinking cursor, its
# text area at the window's top left.
if [ "$term" = xterm ]; then
  if [[ "$font" =~ ^[0-9]+$ ]]; then
    font_options=(-fa 'DejaVu Sans Mono' -fs "$font")
  else
    xlsfonts -fn "$font" >/dev/null 2>&1 || skip "the X font $font is missing (Debian: xfonts-base)"
    font_options=(-fn "$font")
  fi
fi
start_terminal() {
  case "$term" in
    xterm)
      xterm -ti vt340 -b 0 -geometry "${columns}x${rows}+0+0" "${font_options[@]}" \
        -xrm 'XTerm*cursorBlink: false' -xrm 'XTerm*maxGraphicSize: 2000x2000' \
        -e sh -c "$run" >"$work/terminal.log" 2>&1 &
      ;;
    kitty)
      # No GPU here: Mesa draws in software.
      LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE \
        -o linux_display_server=x11 -o font_family='DejaVu Sans Mono' -o font_size="$font" \
        -o placement_strategy=top-left -o window_padding_width=0 -o window_margin_width=0 \
        -o cursor_blink_interval=0 -o remember_window_size=no \
        -o initial_window_width="${columns}c" -o initial_window_height="${rows}c" \
        -o enable_audio_bell=no -o update_check_interval=0 \
        sh -c "$run" >"$work/terminal.log" 2>&1 &
      ;;
    mlterm)
      mlterm -g "${columns}x${rows}+0+0" --sb=false --border=0 --blink=false \
        -w "$font" --deffont='DejaVu Sans Mono' -e sh -c "$run" >"$work/terminal.log" 2>&1 &
      ;;
  esac
  term_pid=$!
}

# Waits for the terminal's window and litvis's first screen in it. Returns 1
# when the terminal ended before litvis ran in it, saying how.
wait_for_start() {
  wid=""
  for _ in $(seq 600); do
    if ! kill -0 "$term_pid" 2>/dev/null && [ ! -e "$work/status" ]; then
      local term_status=0
      wait "$term_pid" || term_status=$?
      term_pid=""
      echo "$term ended with status $term_status before litvis started in it"
      cat "$work/terminal.log"
      kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log"; echo "Xvfb on $DISPLAY has ended"; }
      return 1
    fi
    wid="$(xdotool search --class "$class" 2>/dev/null | tail -n1 || true)"
    [ -n "$wid" ] && [ -e "$work/shots/screen-001.png" ] && return 0
    sleep 0.1
  done
  return 0
}

# A terminal that ends at once, before it ran anything, has been seen once
# in many loaded runs with nothing said; the picture is what is tested here,
# so such a start is tried once more.
start_terminal
if ! wait_for_start; then
  echo "starting $term again"
  start_terminal
  wait_for_start || skip "$term did not start here"
fi
[ -n "$wid" ] || { cat "$work/terminal.log"; skip "$term opened no window here"; }
[ -e "$work/shots/screen-001.png" ] || { cat "$work/terminal.log" "$work/stderr" || true; echo "FAIL: litvis did not start in $term"; exit 1; }
xdotool windowfocus --sync "$wid" 2>/dev/null || true

# Generous waits: the suite may run beside many other tests, or under the
# sanitizers, and a slow machine is no fault of the terminal picture.
wait_for() {
  for _ in $(seq 1200); do [ -e "$1" ] && return 0; sleep 0.05; done
  echo "FAIL: $1 never appeared"; cat "$work/stderr" || true; exit 1
}
key() { xdotool key "$@"; }
typed() { xdotool type -- "$@"; }
# The disk swap, entry 1, two record pages: the fifth wait is the graph.
wait_for "$work/shots/screen-001.png"; key Return
wait_for "$work/shots/screen-002.png"; typed 1; key Return
wait_for "$work/shots/screen-003.png"; key Return
wait_for "$work/shots/screen-004.png"; key Return
wait_for "$work/shots/screen-005.png"

# The scale litvis chooses: the largest whole factor at which 640 x 400
# fits the 80 x 25 cells, else 1 where the text area still holds 640 x 400.
read -r width height < <(xwininfo -id "$wid" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
cell_w=$((width / columns)); cell_h=$((height / rows))
scale=$(( cell_w * 80 / 640 < cell_h * 25 / 400 ? cell_w * 80 / 640 : cell_h * 25 / 400 ))
if [ "$scale" -lt 1 ] && [ "$width" -ge 640 ] && [ "$height" -ge 400 ]; then scale=1; fi
[ "$scale" -ge 1 ] || { echo "FAIL: the test's terminal cannot hold the picture (${width}x${height})"; exit 1; }
w=$((640 * scale)); h=$((400 * scale))
convert "$work/shots/screen-005.png" -sample "$((scale * 100))%" -colorspace gray -threshold 50% \
  "$work/expected.png"

# The terminal draws what it was sent in its own time: photograph it until
# the picture is complete, or give up after about 30 seconds.
differ="not compared"
for _ in $(seq 60); do
  sleep 0.5
  import -window "$wid" "$work/terminal.png" 2>/dev/null || continue
  convert "$work/terminal.png" -crop "${w}x${h}+0+0" +repage -colorspace gray -threshold 50% \
    "$work/shown.png"
  differ="$(compare -metric AE "$work/shown.png" "$work/expected.png" "$work/diff.png" 2>&1 || true)"
  [ "$differ" = "0" ] && break
done
echo "$term ${width}x${height} pixels (${columns} x ${rows} cells of ${cell_w}x${cell_h}): picture scale $scale"
echo "pixels that differ: $differ"

# Leave the program as a person would.
key Return
wait_for "$work/shots/screen-006.png"; typed -1; key Return
for _ in $(seq 600); do [ -s "$work/status" ] && break; sleep 0.1; done

if [ "${LITVIS_KEEP_TERMINAL_PICTURE:-}" != "" ]; then
  cp "$work/terminal.png" "$LITVIS_KEEP_TERMINAL_PICTURE"
fi
[ "$differ" = "0" ] || { echo "FAIL: the terminal's picture is not the screen picture"; exit 1; }
[ "$(cat "$work/status" 2>/dev/null)" = "0" ] || { echo "FAIL: litvis ended with status $(cat "$work/status" 2>/dev/null)"; cat "$work/stderr"; exit 1; }
echo "PASS"
