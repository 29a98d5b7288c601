#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, then a short run of
# each fuzz target on its corpus when clang's fuzzer runtime is there.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
export LITVIS_TEST_TOOLS=1

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# How many tests the last ctest run passed, from its summary line.
passed_in_log() { sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1; }

echo "== build and test"
"$here/scripts/setup.sh" "$here/build"
ctest --test-dir "$here/build" --output-on-failure -j "$jobs" | tee "$log"
normal="$(passed_in_log)"

echo "== sanitizers"
"$here/scripts/setup.sh" "$here/build-sanitize" -DLITVIS_SANITIZE=ON -DLITVIS_WINDOW=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir "$here/build-sanitize" --output-on-failure -j "$jobs" | tee "$log"
sanitized="$(passed_in_log)"

if command -v clang++ >/dev/null && [ -d "$here/fuzz" ] && [ -f "$here/fuzz/CMakeLists.txt" ]; then
  echo "== fuzz"
  CXX=clang++ "$here/scripts/setup.sh" "$here/build-fuzz" -DLITVIS_FUZZ=ON -DLITVIS_TESTS=OFF \
    -DLITVIS_WINDOW=OFF -DCMAKE_CXX_COMPILER=clang++
  "$here/fuzz/run.sh" "$here/build-fuzz" "${LITVIS_FUZZ_SECONDS:-20}"
fi

echo "== summary"
echo "tests: $((normal + sanitized)) passed, 0 failed"
