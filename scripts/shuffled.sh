#!/usr/bin/env bash
# Runs every test program whole, its cases in one process and in a shuffled
# order, so that a case that leaves state behind, or assumes state another
# case made, fails (CTest runs one process per case, which hides both).
#   scripts/shuffled.sh [SEED]   SEED: --gtest_random_seed (1 to 99999;
#                                default: a new one each run, printed)
#   BUILD_DIR=build              where the build is (test_programs.txt)
#   TEST_JOBS=N                  programs run at once (default: nproc)
#   SHUFFLE_TIMEOUT=1800         seconds one whole program may take
#   SHUFFLE_FILTER=REGEX         only the programs whose name matches
#   SHUFFLE_LOGS=DIR             where the outputs go (BUILD_DIR/shuffled)
#   SHUFFLE_SHARDS=N             shards of a long-running program (below)
# A program whose cases may each run for ten minutes or more (they start
# whole programs and wait for them: tests/programs) would alone take longer
# than all the others together, so it runs as N shards at once, each a
# process of its own with its part of the cases, shuffled (default: one
# more than TEST_JOBS, at most 4; as many programs as shards run at once
# while they last). A shard often waits on the programs it starts (their
# windows, their logs): on two cores, two shards left a tenth of the cores'
# time unused (a third and more in long stretches), three leave none.
# A display must be there already (scripts/x-display.sh). Each program's
# output goes to BUILD_DIR/shuffled/NAME.log; one line per program is
# printed as it ends, then the failures, then "N passed, N failed". A
# failure is reproduced by the command printed with it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
TEST_JOBS=${TEST_JOBS:-$(nproc)}
SHUFFLE_TIMEOUT=${SHUFFLE_TIMEOUT:-1800}
seed=${1:-$(($(date +%s%N) / 1000 % 99999 + 1))}
list="$BUILD_DIR/test_programs.txt"
if [ ! -f "$list" ]; then
  echo "shuffled: $list is missing (configure with VLM_BUILD_TESTS=ON)" >&2
  exit 1
fi
logs=${SHUFFLE_LOGS:-$BUILD_DIR/shuffled}
rm -rf "$logs"
mkdir -p "$logs"
logs=$(cd "$logs" && pwd)

# One program, or shard INDEX of SHARDS of it: NAME.log holds its output,
# NAME.status its exit and time (NAME: the program's, with ".K-of-N" for a
# shard).
run_one() {
  local dir=$1 program=$2 index=$3 shards=$4 name started status
  name=$(basename "$program")
  [ "$shards" -le 1 ] || name="$name.$((index + 1))-of-$shards"
  started=$(date +%s)
  status=0
  (
    cd "$dir" || exit 1
    if [ "$shards" -gt 1 ]; then export GTEST_TOTAL_SHARDS="$shards" GTEST_SHARD_INDEX="$index"; fi
    exec timeout -k 10 "$SHUFFLE_TIMEOUT" "$program" --gtest_shuffle --gtest_random_seed="$seed" --gtest_color=no
  ) >"$logs/$name.log" 2>&1 </dev/null || status=$?
  [ "$status" -ne 0 ] || grep -q '^\[  PASSED  \]' "$logs/$name.log" || status=70
  local took=$(($(date +%s) - started))
  echo "$status $took" >"$logs/$name.status"
  local cases
  cases=$(sed -n 's/^\[==========\] \([0-9]*\) tests\? from .* ran\..*/\1/p' "$logs/$name.log" | tail -1)
  if [ "$status" -eq 0 ]; then
    printf 'shuffled: ok    %-40s %5s cases %5d s\n' "$name" "${cases:-?}" "$took"
  elif [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    printf 'shuffled: FAIL  %-40s timed out after %d s\n' "$name" "$took"
  else
    printf 'shuffled: FAIL  %-40s exit %d after %d s\n' "$name" "$status" "$took"
  fi
}
export -f run_one
export logs seed SHUFFLE_TIMEOUT

shards=${SHUFFLE_SHARDS:-$((TEST_JOBS < 4 ? TEST_JOBS + 1 : 4))}
[ "$shards" -ge 1 ] || shards=1
at_once=$((shards > TEST_JOBS ? shards : TEST_JOBS))
echo "shuffled: every test program whole, --gtest_shuffle --gtest_random_seed=$seed, $at_once at once" \
  "(a long-running one in $shards shards)"
started=$(date +%s)
# The programs whose cases may run longest first (then the biggest), so
# that the longest do not start last.
filter=${SHUFFLE_FILTER:-.}
# (run_one's arguments are expanded by the bash that xargs starts.)
# shellcheck disable=SC2016
while IFS=$'\t' read -r dir program limit; do
  [ -n "$program" ] || continue
  basename "$program" | grep -Eq -- "$filter" || continue
  if [ ! -x "$program" ]; then
    echo "shuffled: $program is not built" >&2
    exit 1
  fi
  n=1
  [ "${limit:-0}" -lt 600 ] || n=$shards
  for ((i = 0; i < n; ++i)); do
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "${limit:-0}" "$(stat -c %s "$program")" "$dir" "$program" "$i" "$n"
  done
done <"$list" | sort -t$'\t' -k1,1nr -k2,2nr -k5,5n | cut -f3- | tr '\t\n' '\0\0' |
  xargs -0 -n 4 -P "$at_once" bash -c 'run_one "$1" "$2" "$3" "$4"' _

passed=0
failed=0
failures=()
for status_file in "$logs"/*.status; do
  [ -e "$status_file" ] || continue
  name=$(basename "$status_file" .status)
  read -r status _ <"$status_file"
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failures+=("$name")
  fi
done
for name in "${failures[@]}"; do
  log="$logs/$name.log"
  echo
  echo "shuffled: ---- $name failed; its failed cases (whole output: $log):"
  # Each failed case from its start to its end, then how the program ended
  # (a crash leaves a case started and never ended).
  awk '
    /^\[ RUN      \] / { buf = $0 "\n"; inside = 1; next }
    inside { buf = buf $0 "\n" }
    /^\[       OK \] / { inside = 0; buf = "" }
    /^\[  FAILED  \] .*\(/ && inside { printf "%s", buf; inside = 0; buf = "" }
  ' "$log" | head -n 400
  if ! grep -q '^\[  PASSED  \]' "$log"; then
    echo "shuffled: .... it ended without its summary; the end of its output:"
    tail -n 40 "$log"
  fi
  program=${name%%.*}
  dir=$(awk -F'\t' -v n="/$program" 'substr($2, length($2) - length(n) + 1) == n { print $1 }' "$list")
  shard=""
  if [ "$program" != "$name" ]; then
    part=${name#*.}
    shard="GTEST_TOTAL_SHARDS=${part#*-of-} GTEST_SHARD_INDEX=$((${part%%-of-*} - 1)) "
  fi
  echo "shuffled: to reproduce: (cd $dir && $shard./$program --gtest_shuffle --gtest_random_seed=$seed)"
done
echo "shuffled: seed $seed, $(($(date +%s) - started)) s: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
