#!/usr/bin/env bash
# Sets up and runs the whole test suite: installs the Debian packages,
# configures, builds and runs every CTest case under a virtual display.
#   BUILD_DIR=build   where to build (default: build)
#   VLM_SANITIZE=ON   build with address and undefined-behaviour sanitizers
#                     (leaks inside D-Bus and Mesa: scripts/lsan.supp)
#   CTEST_ARGS="-L core"  extra ctest arguments
#   TEST_JOBS=N       tests run at once (default JOBS)
#   VLM_DEBUG_FLAGS=-g    debug information (default -g; under CI, none: the
#                         build costs far less and test output is the same)
#   FUZZ_SECONDS=20   how long each fuzz target runs before the tests
#                     (scripts/fuzz.sh; 0: not at all)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
TEST_JOBS=${TEST_JOBS:-$JOBS}
VLM_SANITIZE=${VLM_SANITIZE:-OFF}
if [ -n "${CI:-}" ]; then
  VLM_DEBUG_FLAGS=${VLM_DEBUG_FLAGS:--g0}
else
  VLM_DEBUG_FLAGS=${VLM_DEBUG_FLAGS:--g}
fi
started=$(date +%s)
cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 $VLM_DEBUG_FLAGS -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $VLM_DEBUG_FLAGS -DNDEBUG" \
  -DVLM_SANITIZE="$VLM_SANITIZE" \
  -DVLM_WERROR=ON \
  -DVLM_BUILD_TESTS=ON \
  -DVLM_BUILD_BENCH=ON
cmake --build "$BUILD_DIR" -j "$JOBS"
built=$(date +%s)
echo "test.sh: build took $((built - started)) s on $JOBS jobs"

# What reads hostile input (theme archives, movies, backglass files, JSON,
# downloaded archives) is fuzzed for a bounded time with the production
# limits, before the tests so that their summary stays the last output.
FUZZ_SECONDS=${FUZZ_SECONDS:-20}
if [ "$FUZZ_SECONDS" -gt 0 ]; then
  fuzz_started=$(date +%s)
  FUZZ_OUT="$BUILD_DIR/fuzz" ./scripts/fuzz.sh "$FUZZ_SECONDS"
  echo "test.sh: fuzzing took $(($(date +%s) - fuzz_started)) s"
fi

export SDL_AUDIODRIVER=dummy
case "${VLM_SANITIZE^^}" in
  ON | 1 | TRUE | YES)
    # Leaks that live inside system libraries (D-Bus, Mesa, SDL, X11) are not
    # ours to mend; every other leak still fails the run.
    export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    ;;
esac
status=0
tests_started=$(date +%s)
# shellcheck disable=SC2086
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$TEST_JOBS" ${CTEST_ARGS:-} || status=$?
echo "test.sh: tests took $(($(date +%s) - tests_started)) s, $TEST_JOBS at once"
exit "$status"
