#!/usr/bin/env bash
# Installs what the build needs, builds the programs and runs Torvane.
# With no recorder disk attached it uses the demo disk image that the
# recorder simulator makes in the build. Without a display it runs Torvane
# under Xvfb for a few seconds and saves a screenshot to
# build/release/torvane.png.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${QUORBIN_SKIP_DEPS:-0}" = 1 ] || tools/deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORBIN_TESTS=OFF -DQUORBIN_BENCH=OFF
cmake --build build/release -j "$(nproc)"
program=build/release/Torvane/Torvane

# No recorder disk attached: play the demo disk image of the simulator.
if [ -z "${QUORBIN_DRIVES:-}" ] && [ "$(build/release/tools/quorbin_probe)" = 0 ] \
   && [ -f build/release/demo/demo.img ]; then
  export QUORBIN_DRIVES=$PWD/build/release/demo/demo.img
  echo "No recorder disk attached: using the demo disk image $QUORBIN_DRIVES"
fi

# The map's web view runs as root only without Chromium's sandbox; software
# GL, since Xvfb has no GPU.
export QTWEBENGINE_DISABLE_SANDBOX=1 QT_XCB_GL_INTEGRATION=none LIBGL_ALWAYS_SOFTWARE=1

if [ -n "${DISPLAY:-}" ]; then
  exec "$program"
fi

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
program_pid=""
trap 'kill "$program_pid" "$xvfb" 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display "$program" &
program_pid=$!
sleep "${TORVANE_SECONDS:-12}"
DISPLAY=$display import -window root build/release/torvane.png
echo "Torvane ran under Xvfb; screenshot: build/release/torvane.png"
