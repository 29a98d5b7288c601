#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, then a short run of
# each fuzz target on its corpus when clang's fuzzer runtime is there.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
export LITVIS_TEST_TOOLS=1
# setup.sh installs the outside tools the tests check against: here a test
# that skips for want of one fails instead (see tests/CMakeLists.txt).
export LITVIS_REQUIRE_TOOLS=1

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
total_passed=0
total_failed=0
total_skipped=0
# Counts the last ctest run's tests by their result lines ("Test #N: name
# ... Passed", "***Failed", "***Skipped", "***Timeout", ...), prints the
# suite's closing line and adds it to the totals. Returns ctest's status.
close_suite() {
  local name="$1" status="$2" passed failed skipped
  passed="$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec' "$log" || true)"
  skipped="$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*Skipped' "$log" || true)"
  failed="$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception|Not Run)' "$log" || true)"
  # A run that ended before its tests (a build error) counts as a failure.
  if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
  echo "$name: $passed passed, $failed failed, $skipped skipped"
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  total_skipped=$((total_skipped + skipped))
  return "$status"
}
summary() {
  echo "== summary"
  echo "tests: $total_passed passed, $total_failed failed, $total_skipped skipped"
}

echo "== build and test"
"$here/scripts/setup.sh" "$here/build"
status=0
ctest --test-dir "$here/build" --output-on-failure -j "$jobs" | tee "$log" || status=$?
close_suite "normal build" "$status" || { summary; exit 1; }

echo "== sanitizers"
"$here/scripts/setup.sh" "$here/build-sanitize" -DLITVIS_SANITIZE=ON -DLITVIS_WINDOW=OFF
status=0
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir "$here/build-sanitize" --output-on-failure -j "$jobs" | tee "$log" || status=$?
close_suite "sanitizers" "$status" || { summary; exit 1; }

if command -v clang++ >/dev/null && [ -d "$here/fuzz" ] && [ -f "$here/fuzz/CMakeLists.txt" ]; then
  echo "== fuzz"
  CXX=clang++ "$here/scripts/setup.sh" "$here/build-fuzz" -DLITVIS_FUZZ=ON -DLITVIS_TESTS=OFF \
    -DLITVIS_WINDOW=OFF -DCMAKE_CXX_COMPILER=clang++
  "$here/fuzz/run.sh" "$here/build-fuzz" "${LITVIS_FUZZ_SECONDS:-20}"
fi

summary
