#!/usr/bin/env bash
# Installs what the build needs, then builds and runs every test:
#  1. AddressSanitizer + UndefinedBehaviorSanitizer build, all tests;
#  2. ThreadSanitizer build of the library, all library tests;
#  3. clang/libFuzzer build, each fuzz target for a few seconds.
# The thread-checking tree leaves out the single-threaded test programs
# (tests/CMakeLists.txt); the showcase programs are not built.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${QUORBIN_SKIP_DEPS:-0}" = 1 ] || tools/deps.sh

JOBS=$(nproc)
# The leak checker's scan of dynamic TLS blocks (libraries a test dlopens)
# reads stale entries and crashes its tracer ("Tracer caught signal 11"):
# it tracks no __tls_get_addr blocks.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# FFmpeg's threads copy pictures with memcpy, which the sanitizer intercepts
# without seeing the library's own hand-over: each copy it then reports and
# suppresses costs seconds under load, with the drawing thread's locks held.
# Calls from uninstrumented libraries are not checked at all.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$PWD/tools/tsan.supp"

# Prints the time the last phase took, then starts the next.
phase_start=$SECONDS
phase() {
  [ -z "${phase_name:-}" ] || echo "== $phase_name took $((SECONDS - phase_start)) s"
  phase_name=$1
  phase_start=$SECONDS
  [ -z "$1" ] || echo "== $1"
}

# A clean tree has no times of its own yet: ctest starts the longest tests
# first from the times of an earlier run, so no core waits at the end.
seed_costs() {
  local costs=$1/Testing/Temporary/CTestCostData.txt
  [ -f "$costs" ] && return
  mkdir -p "$(dirname "$costs")"
  cp "tools/test-costs/$2.txt" "$costs"
}

phase "ASan+UBSan build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORBIN_SANITIZE=address \
  -DQUORBIN_SHOWCASES=OFF
cmake --build build/asan -j "$JOBS"

phase "TSan build"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORBIN_SANITIZE=thread \
  -DQUORBIN_GUI=OFF -DQUORBIN_BENCH=OFF
cmake --build build/tsan -j "$JOBS"

phase "fuzz targets"
tools/fuzz.sh

phase "TSan tests"
seed_costs build/tsan tsan
(cd build/tsan && ctest --output-on-failure -j "$JOBS" --timeout 600)

phase "ASan+UBSan tests"
seed_costs build/asan asan
(cd build/asan && ctest --output-on-failure -j "$JOBS" --timeout 600)
phase ""
echo "== all took $SECONDS s"
