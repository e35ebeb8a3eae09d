#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS
# (default 10) from a copy of its seed corpus in fuzz/corpus/<name>/.
# Each target is one process on one core: FUZZ_JOBS (default nproc) run at
# a time.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${FUZZ_SECONDS:-10}
JOBS=${FUZZ_JOBS:-$(nproc)}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORBIN_FUZZ=ON -DQUORBIN_GUI=OFF -DQUORBIN_TESTS=OFF -DQUORBIN_BENCH=OFF
# Only the fuzz targets and what they link (no simulator, no demo images).
cmake --build build/fuzz -j "$(nproc)" --target fuzz/all

# Runs one target; prints its figures, or on failure the end of its log.
run_target() {
  local target=$1 name work log
  name=$(basename "$target")
  work=$(mktemp -d)
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$work/"
  log="$work.log"
  if ! "$target" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -print_final_stats=1 "$work" >"$log" 2>&1; then
    { tail -n 60 "$log"; echo "fuzz target $name failed"; } >&2
    return 1
  fi
  { echo "-- $name (${SECONDS_EACH}s)"; grep -E '^(Done|stat::number_of_executed_units)' "$log" || true; }
  rm -rf "$work" "$log"
}
export -f run_target
export SECONDS_EACH

shopt -s nullglob
targets=()
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] && [ -f "$target" ] && targets+=("$target")
done
[ ${#targets[@]} -gt 0 ] || exit 0
printf '%s\n' "${targets[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_target "$1"' _ {}
