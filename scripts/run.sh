#!/usr/bin/env bash
# Sets up, builds and starts litvis on the bundled sample disks.
# Any arguments go to litvis (for example --display window).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
LITVIS_BUILD_TARGET=litvis "$here/scripts/setup.sh" "$here/build" >&2
exec "$here/build/litvis" "$@"
