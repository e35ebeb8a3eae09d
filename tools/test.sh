#!/usr/bin/env bash
# Installs what the build needs, then builds and runs every test:
#  1. AddressSanitizer + UndefinedBehaviorSanitizer build, all tests;
#  2. ThreadSanitizer build of the library, all library tests;
#  3. clang/libFuzzer build, each fuzz target for a few seconds.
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
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tools/tsan.supp"

echo "== ASan+UBSan build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORBIN_SANITIZE=address
cmake --build build/asan -j "$JOBS"

echo "== TSan build"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORBIN_SANITIZE=thread \
  -DQUORBIN_GUI=OFF -DQUORBIN_BENCH=OFF
cmake --build build/tsan -j "$JOBS"

echo "== fuzz targets"
tools/fuzz.sh

echo "== TSan tests"
(cd build/tsan && ctest --output-on-failure -j "$JOBS" --timeout 600)

echo "== ASan+UBSan tests"
(cd build/asan && ctest --output-on-failure -j "$JOBS" --timeout 600)
