#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, the server's tests
# under ThreadSanitizer, the program linked once with link-time checks of
# the One Definition Rule, then a short run of each fuzz target on its
# corpus when clang's fuzzer runtime is there. Each phase prints its time,
# and the summary lists them all.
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
phase=""
phase_start=0
run_start=$SECONDS
phase_lines=()

minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
begin() {
  phase="$1"
  phase_start=$SECONDS
  echo "== $phase"
}
# Ends the phase begun last: its time on a line of its own and in the summary.
end() {
  local took=$((SECONDS - phase_start))
  phase_lines+=("$(printf '%-22s %s' "$phase" "$(minutes "$took")")")
  echo "== $phase: $(minutes "$took")"
}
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
  local line
  for line in "${phase_lines[@]}"; do echo "$line"; done
  printf '%-22s %s\n' "whole run" "$(minutes $((SECONDS - run_start)))"
  echo "tests: $total_passed passed, $total_failed failed, $total_skipped skipped"
}
# A build step: a failure ends the run with the summary so far.
build() {
  if ! "$@"; then
    end
    total_failed=$((total_failed + 1))
    echo "$phase failed"
    summary
    exit 1
  fi
  end
}
# A ctest run of BUILD_DIR named NAME, with the environment given before it.
suite() {
  local name="$1" dir="$2" status=0
  shift 2
  env "$@" ctest --test-dir "$dir" --output-on-failure -j "$jobs" | tee "$log" || status=$?
  end
  close_suite "$name" "$status" || { summary; exit 1; }
}

begin "set-up"
build env LITVIS_CONFIGURE_ONLY=1 "$here/scripts/setup.sh" "$here/build"
begin "build"
build cmake --build "$here/build"
begin "tests"
suite "normal build" "$here/build"

begin "sanitizer build"
build "$here/scripts/setup.sh" "$here/build-sanitize" -DLITVIS_SANITIZE=ON -DLITVIS_WINDOW=OFF
begin "sanitizer tests"
suite "sanitizers" "$here/build-sanitize" \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

begin "thread build"
build "$here/scripts/setup.sh" "$here/build-thread" -DLITVIS_THREAD_SANITIZE=ON -DLITVIS_WINDOW=OFF
begin "thread tests"
suite "thread sanitizer" "$here/build-thread" TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# The program alone (not the tests), every unit's types compared at the link:
# one name given two different definitions in two units fails here. No
# optimisation is needed for that comparison, and none is spent.
begin "one-definition link"
build env LITVIS_BUILD_TARGET=litvis "$here/scripts/setup.sh" "$here/build-odr" -DLITVIS_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
  "-DCMAKE_CXX_FLAGS=-flto=auto -Wodr -Werror=odr"

if command -v clang++ >/dev/null && [ -d "$here/fuzz" ] && [ -f "$here/fuzz/CMakeLists.txt" ]; then
  begin "fuzz build"
  build env CXX=clang++ "$here/scripts/setup.sh" "$here/build-fuzz" -DLITVIS_FUZZ=ON \
    -DLITVIS_TESTS=OFF -DLITVIS_WINDOW=OFF -DCMAKE_CXX_COMPILER=clang++
  begin "fuzz"
  status=0
  "$here/fuzz/run.sh" "$here/build-fuzz" "${LITVIS_FUZZ_SECONDS:-20}" || status=$?
  end
  if [ "$status" -ne 0 ]; then
    total_failed=$((total_failed + 1))
    summary
    exit 1
  fi
fi

summary
