#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS
# (default 10) from a copy of its seed corpus in fuzz/corpus/<name>/.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${FUZZ_SECONDS:-10}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORBIN_FUZZ=ON -DQUORBIN_GUI=OFF -DQUORBIN_TESTS=OFF -DQUORBIN_BENCH=OFF
cmake --build build/fuzz -j "$(nproc)"
shopt -s nullglob
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  work=$(mktemp -d)
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$work/"
  echo "-- $name (${SECONDS_EACH}s)"
  log="$work.log"
  if ! "$target" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -print_final_stats=1 "$work" >"$log" 2>&1; then
    tail -n 60 "$log"; echo "fuzz target $name failed"; exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units)' "$log" || true
  rm -rf "$work" "$log"
done
