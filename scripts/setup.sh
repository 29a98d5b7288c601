#!/usr/bin/env bash
# Installs the Debian packages litvis needs when they are missing, then
# configures and builds. Usage: scripts/setup.sh [BUILD_DIR] [extra cmake args...]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
shift || true

packages=(cmake ninja-build g++ pkg-config libpng-dev libgtest-dev libgmock-dev unifont
  libcli11-dev nlohmann-json3-dev libcairo2-dev fonts-ipafont-gothic libboost-dev libsqlite3-dev)
# The window front end is built when SDL2 can be had; fuzzing needs clang.
# CUPS printing is loaded at run time when its headers were there at build
# time; so is SQLite, for library indexes. Terminal pictures need no library: their encoders are our own.
optional=(libsdl2-dev clang libclang-rt-14-dev libcups2-dev)
if [ "${LITVIS_BENCH:-0}" = 1 ]; then packages+=(libbenchmark-dev time); fi
# The server's load benchmark drives it with wrk and sets nginx beside it.
if [ "${LITVIS_BENCH:-0}" = 1 ] || [ "${LITVIS_TEST_TOOLS:-0}" = 1 ]; then optional+=(wrk nginx); fi
# Independent tools the tests check against (FAT images, ENVI libraries,
# real terminals that show pictures (kitty drawing through Mesa's software
# OpenGL) and a sixel decoder, a private print server, PDF text, a JSON
# Schema validator, a web browser); a test whose tool is missing says so
# and is skipped.
if [ "${LITVIS_TEST_TOOLS:-0}" = 1 ]; then
  optional+=(mtools python3-spectral xterm xfonts-base x11-utils kitty libgl1-mesa-dri mlterm
    xvfb cups printer-driver-cups-pdf poppler-utils imagemagick xdotool libsixel-bin
    python3-jsonschema chromium nodejs npm sqlite3)
fi

missing=()
for p in "${packages[@]}" "${optional[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "setup: installing ${missing[*]}" >&2
  $sudo apt-get update -qq || true
  # Optional packages may be unavailable: install the required ones first.
  required_missing=()
  for p in "${missing[@]}"; do
    case " ${optional[*]} " in *" $p "*) ;; *) required_missing+=("$p") ;; esac
  done
  if [ "${#required_missing[@]}" -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${required_missing[@]}" >/dev/null
  fi
  for p in "${missing[@]}"; do
    case " ${optional[*]} " in
      *" $p "*) DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$p" >/dev/null 2>&1 ||
        echo "setup: optional package $p is not available; going on without it" >&2 ;;
    esac
  done
fi

# The browser tests drive chromium through puppeteer-core, pinned by the
# lock file beside them; without it they say why and are skipped.
if [ "${LITVIS_TEST_TOOLS:-0}" = 1 ] && command -v npm >/dev/null &&
  [ ! -d "$here/tests/browser/node_modules/puppeteer-core" ]; then
  (cd "$here/tests/browser" && npm ci --no-audit --no-fund --loglevel=error >/dev/null) ||
    echo "setup: npm ci in tests/browser failed; the browser tests will be skipped" >&2
fi

window=OFF
if dpkg-query -W -f='${Status}' libsdl2-dev 2>/dev/null | grep -q "install ok installed"; then
  window=ON
fi

cmake -S "$here" -B "$build" -G Ninja -DLITVIS_WINDOW="$window" "$@" >/dev/null
# LITVIS_CONFIGURE_ONLY=1 stops here (the test script times the build on its
# own); LITVIS_BUILD_TARGET builds one target only (the run script needs no
# tests).
if [ "${LITVIS_CONFIGURE_ONLY:-0}" = 1 ]; then exit 0; fi
cmake --build "$build" ${LITVIS_BUILD_TARGET:+--target "$LITVIS_BUILD_TARGET"}
