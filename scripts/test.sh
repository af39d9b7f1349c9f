#!/usr/bin/env bash
# Sets up and runs the whole test suite: installs the Debian packages,
# configures, builds, then runs every test program whole in a shuffled order
# (scripts/shuffled.sh, the seed printed; a case that leaves state behind or
# assumes another's fails there), fuzzes what reads hostile input
# (scripts/fuzz.sh), then runs every other CTest case, one process each
# (the program tests have just run whole), all under one virtual display
# that never resets (scripts/x-display.sh).
#   BUILD_DIR=build   where to build (default: build)
#   VLM_SANITIZE=ON   build with address and undefined-behaviour sanitizers
#                     (leaks inside D-Bus and Mesa: scripts/lsan.supp)
#   CTEST_ARGS="-L core"  extra ctest arguments
#   TEST_JOBS=N       tests (and whole programs) run at once (default JOBS)
#   CTEST_JOBS=N      CTest's cases run at once (default: one more than
#                     TEST_JOBS below 4, else TEST_JOBS)
#   SHUFFLE_SEED=N    the shuffled pass's seed (default: a new one each run)
#   SHUFFLE=0|1       without or with the shuffled pass (default: with it,
#                     unless CTEST_ARGS picks a subset)
#   VLM_DEBUG_FLAGS=-g    debug information (default -g; under CI, none: the
#                         build costs far less and test output is the same)
#   VLM_BENCH_OPTIMIZE=-Og  the benchmarks' optimisation in this build
#                         (default: the build's; under CI, -Og: CI only
#                         builds them, their figures come from Release)
#   FUZZ_SECONDS=20   how long each fuzz target runs, between the shuffled
#                     pass and ctest (scripts/fuzz.sh; 0: not at all)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
TEST_JOBS=${TEST_JOBS:-$JOBS}
# Many of CTest's cases wait (on a child, a timeout, a server): on two
# cores two at a time left them a third idle, three at a time leave none.
CTEST_JOBS=${CTEST_JOBS:-$((TEST_JOBS < 4 ? TEST_JOBS + 1 : TEST_JOBS))}
VLM_SANITIZE=${VLM_SANITIZE:-OFF}
if [ -n "${CI:-}" ]; then
  VLM_DEBUG_FLAGS=${VLM_DEBUG_FLAGS:--g0}
  # CI only checks that the benchmarks build; it never times them.
  VLM_BENCH_OPTIMIZE=${VLM_BENCH_OPTIMIZE:--Og}
else
  VLM_DEBUG_FLAGS=${VLM_DEBUG_FLAGS:--g}
  VLM_BENCH_OPTIMIZE=${VLM_BENCH_OPTIMIZE:-}
fi
started=$(date +%s)
cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 $VLM_DEBUG_FLAGS -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $VLM_DEBUG_FLAGS -DNDEBUG" \
  -DVLM_SANITIZE="$VLM_SANITIZE" \
  -DVLM_WERROR=ON \
  -DVLM_BUILD_TESTS=ON \
  -DVLM_BUILD_BENCH=ON \
  -DVLM_BENCH_OPTIMIZE="$VLM_BENCH_OPTIMIZE"
cmake --build "$BUILD_DIR" -j "$JOBS"
built=$(date +%s)
echo "test.sh: build took $((built - started)) s on $JOBS jobs"

export SDL_AUDIODRIVER=dummy
case "${VLM_SANITIZE^^}" in
  ON | 1 | TRUE | YES)
    # Leaks that live inside system libraries (D-Bus, Mesa, SDL, X11) are not
    # ours to mend; every other leak still fails the run.
    export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    ;;
esac
# One X server for the whole run, stopped on the way out.
# shellcheck source=scripts/x-display.sh
source ./scripts/x-display.sh
vlm_start_display

status=0
shuffle_status=0
tests_started=$(date +%s)
# First every test program whole in a shuffled order (a subset of the cases,
# CTEST_ARGS, skips it unless SHUFFLE=1), then ctest, whose summary stays
# the closing output.
shuffle=${SHUFFLE:-$([ -z "${CTEST_ARGS:-}" ] && echo 1 || echo 0)}
shuffled_line=""
if [ "$shuffle" != 0 ]; then
  shuffle_log="$BUILD_DIR/shuffled.out"
  # shellcheck disable=SC2086
  BUILD_DIR="$BUILD_DIR" TEST_JOBS="$TEST_JOBS" ./scripts/shuffled.sh ${SHUFFLE_SEED:-} 2>&1 |
    tee "$shuffle_log" || shuffle_status=$?
  shuffled_line=$(grep '^shuffled: seed ' "$shuffle_log" | tail -1 || true)
  [ -n "$shuffled_line" ] || shuffled_line="shuffled: ended early"
fi
shuffled_took=$(($(date +%s) - tests_started))

# What reads hostile input (theme archives, movies, backglass files, JSON,
# downloaded archives) is fuzzed for a bounded time with the production
# limits: after the shuffled pass, whose SWF runtime tests write the movies
# the SWF fuzzer starts from, and before CTest, whose summary stays the
# closing output.
FUZZ_SECONDS=${FUZZ_SECONDS:-20}
fuzz_took=0
fuzz_status=0
if [ "$FUZZ_SECONDS" -gt 0 ]; then
  fuzz_started=$(date +%s)
  FUZZ_OUT="$BUILD_DIR/fuzz" ./scripts/fuzz.sh "$FUZZ_SECONDS" || fuzz_status=$?
  fuzz_took=$(($(date +%s) - fuzz_started))
  echo "test.sh: fuzzing took $fuzz_took s"
fi
# CTest starts the longest cases first when it knows what each cost: with
# no record of its own yet (a fresh build folder) it takes the shuffled
# pass's times, so that no long case starts last and keeps one core busy
# alone at the end.
costs="$BUILD_DIR/Testing/Temporary/CTestCostData.txt"
if [ "$shuffle" != 0 ] && [ ! -s "$costs" ]; then
  mkdir -p "$(dirname "$costs")"
  {
    cat "${SHUFFLE_LOGS:-$BUILD_DIR/shuffled}"/*.log 2>/dev/null |
      sed -n 's/^\[       OK \] \([^ ]*\) (\([0-9]*\) ms)$/\1 \2/p' |
      awk '{ printf "%s 1 %.3f\n", $1, $2 / 1000 }' || true
    echo ---
  } >"$costs"
fi
ctest_started=$(date +%s)
# The program tests (label "programs") each start the real programs and
# take most of the run's time; once the shuffled pass has run them whole,
# ctest runs every other case, one process each.
ctest_select=()
[ "$shuffle" = 0 ] || ctest_select=(-LE '^programs$')
# shellcheck disable=SC2086
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$CTEST_JOBS" "${ctest_select[@]}" ${CTEST_ARGS:-} || status=$?
echo "test.sh: tests took $(($(date +%s) - tests_started - fuzz_took)) s, $TEST_JOBS at once" \
  "(whole programs shuffled $shuffled_took s, ctest $(($(date +%s) - ctest_started)) s, $CTEST_JOBS at once)"
if [ "$shuffle_status" -ne 0 ]; then
  # ctest's summary above may read as a pass: the last line says otherwise.
  # Only the end of the output may be kept (a CI log's tail): name the
  # failed cases and where each failed once more, briefly.
  shuffle_logs=${SHUFFLE_LOGS:-$BUILD_DIR/shuffled}
  for status_file in "$shuffle_logs"/*.status; do
    [ -e "$status_file" ] || continue
    read -r program_status _ <"$status_file"
    [ "$program_status" -ne 0 ] || continue
    failed_log=${status_file%.status}.log
    echo "test.sh: failed in $(basename "$failed_log" .log) (exit $program_status):"
    grep -E '^\[  FAILED  \] .*\(' "$failed_log" | sed 's/^/  /' | head -n 10 || true
    grep -E -A3 ': Failure$' "$failed_log" | cut -c1-300 | head -n 24 | sed 's/^/    /' || true
    grep -q '^\[  PASSED  \]' "$failed_log" || tail -n 5 "$failed_log" | sed 's/^/  (end) /'
  done
  echo "test.sh: FAILED in the shuffled pass (${shuffled_line#shuffled: }; its failures above)"
  [ "$status" -ne 0 ] || status=$shuffle_status
fi
if [ "$fuzz_status" -ne 0 ]; then
  echo "test.sh: FAILED in fuzzing (its failing input and log above)"
  [ "$status" -ne 0 ] || status=$fuzz_status
fi
exit "$status"
