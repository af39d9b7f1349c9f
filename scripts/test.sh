#!/usr/bin/env bash
# Sets up and runs the whole test suite: installs the Debian packages,
# configures, builds and runs every CTest case under a virtual display.
#   BUILD_DIR=build   where to build (default: build)
#   VLM_SANITIZE=ON   build with address and undefined-behaviour sanitizers
#                     (leaks inside D-Bus and Mesa: scripts/lsan.supp)
#   CTEST_ARGS="-L core"  extra ctest arguments
#   FUZZ_SECONDS=60   how long the downloads' archive fuzz target runs
#                     before the tests (0: not at all)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
VLM_SANITIZE=${VLM_SANITIZE:-OFF}
cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVLM_SANITIZE="$VLM_SANITIZE" \
  -DVLM_WERROR=ON \
  -DVLM_BUILD_TESTS=ON \
  -DVLM_BUILD_BENCH=ON
cmake --build "$BUILD_DIR" -j "$JOBS"

# The archive unpacking of the downloads meets hostile input: its fuzz
# target runs for a bounded time with the unpacking's own limits.
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
if [ "$FUZZ_SECONDS" -gt 0 ]; then
  FUZZ_OUT="$BUILD_DIR/fuzz" ./scripts/fuzz-updater.sh "$FUZZ_SECONDS"
fi

export SDL_AUDIODRIVER=dummy
case "${VLM_SANITIZE^^}" in
  ON | 1 | TRUE | YES)
    # Leaks that live inside system libraries (D-Bus, Mesa, SDL, X11) are not
    # ours to mend; every other leak still fails the run.
    export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    ;;
esac
# shellcheck disable=SC2086
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" ${CTEST_ARGS:-}
