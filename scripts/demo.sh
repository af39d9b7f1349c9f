#!/usr/bin/env bash
# Builds Velmora and starts the cabinet front end from a demo data folder.
#   BUILD_DIR=build              where to build (default: build)
#   VLM_EXIT_AFTER_FRAMES=N      leave after N frames (automated runs)
#   VLM_SCREENSHOT=path.png      write the last frame as a PNG before leaving
#   VLM_DEMO_LARGE=N             add a generated system "Generated 01" of N games
# The demo folder (BUILD_DIR/demo) holds copies of both programs, so that the
# programs' own folder is the data folder, beside the data folders they use.
set -euo pipefail
# A relative screenshot path is meant from where the script was started.
if [ -n "${VLM_SCREENSHOT:-}" ] && [ "${VLM_SCREENSHOT#/}" = "$VLM_SCREENSHOT" ]; then
  export VLM_SCREENSHOT="$PWD/$VLM_SCREENSHOT"
fi
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target vlm_vizodu vlm_desktop vlm_apply_update vlm_make_demo vlm_make_demo_theme

DEMO="$BUILD_DIR/demo"
scripts/demo/lay-out.sh "$BUILD_DIR/bin" "$DEMO"
export VLM_RL_STANDIN_SECONDS="${VLM_RL_STANDIN_SECONDS:-3}"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: no display; run it on a desktop or under xvfb-run -a" >&2
  exit 1
fi

echo "demo: starting $DEMO/vlm_vizodu"
cd "$DEMO"
exec ./vlm_vizodu
