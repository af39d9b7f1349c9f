#!/usr/bin/env bash
# Builds the libFuzzer targets with clang through CMake (VLM_FUZZ) and runs
# each for a bounded time with the production limits:
#   json_fuzz       the strict JSON reader and writer
#   theme_fuzz      theme archives, Theme.xml, SWF inspection, embedded video
#                   to FLV and the SWF bitmap decoders
#   swf_fuzz        the SWF player and the background patch
#   directb2s_fuzz  the DirectB2S reader
#   updater_fuzz    archive entry names and the safe extraction
# Seeds are made here or by the main build (build/bin/vlm_make_demo_theme, the
# movies vlm_swf_runtime_tests writes to build/swf_fuzz_seeds), so nothing is
# downloaded; new inputs go to a scratch corpus beside each target.
# Usage: scripts/fuzz.sh [seconds per target, default 120] [target ...]
#   FUZZ_OUT=build-fuzz   where to build and keep the corpora
#   FUZZ_JOBS=N           targets fuzzed at once, one core each (default JOBS, else nproc)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-120}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(json_fuzz theme_fuzz swf_fuzz directb2s_fuzz updater_fuzz)
out=${FUZZ_OUT:-$root/build-fuzz}
clang=${CLANGXX:-clang++-16}
cc=${CLANG:-clang-16}

# The standard library's and fmt's headers compiled once (VLM_PCH) take an
# eighth off this build: every target of it has the same flags.
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$clang" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DVLM_FUZZ=ON -DVLM_BUILD_TESTS=OFF -DVLM_BUILD_BENCH=OFF -DVLM_PCH=ON >/dev/null
cmake --build "$out" --target vlm_fuzzers -j "${JOBS:-$(nproc)}"

seeds="$out/seeds"
mkdir -p "$seeds"/{json,theme,swf,directb2s,updater}
cp -r "$root/common/fuzz/json_corpus/." "$seeds/json/"
# Theme archives: the demo themes, each also as a ZIP input (selector 0).
if [ -x "$root/build/bin/vlm_make_demo_theme" ] && [ -z "$(ls -A "$seeds/theme")" ]; then
  demo=$(mktemp -d)
  "$root/build/bin/vlm_make_demo_theme" "$demo" >/dev/null
  i=0
  while read -r zip; do
    i=$((i + 1))
    { printf '\000'; cat "$zip"; } >"$seeds/theme/zip$i"
  done < <(find "$demo" -name '*.zip')
  rm -rf "$demo"
fi
# Inputs that once failed stay among the seeds, so every run tries them again.
cp -r "$root/vizodu/theme/fuzz/regressions/." "$seeds/theme/"
[ -d "$root/build/swf_fuzz_seeds" ] && cp -r "$root/build/swf_fuzz_seeds/." "$seeds/swf/"
"$out/fuzz/vlm_make_b2s_seeds" "$seeds/directb2s"
cp -r "$root/vizodu/directb2s/fuzz/regressions/." "$seeds/directb2s/"
printf '\000../a\\b/./c' >"$seeds/updater/name1"
printf '\000C:\\x' >"$seeds/updater/name2"
python3 - "$seeds/updater" <<'PY'
import io, sys, zipfile
buf = io.BytesIO()
with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("Emu/", "")
    z.writestr("Emu/emu.bin", "x" * 1000)
    z.writestr("../up.txt", "up")
open(sys.argv[1] + "/zip1", "wb").write(b"\x01" + buf.getvalue())
PY
if command -v bsdtar >/dev/null; then
  tmp=$(mktemp -d)
  mkdir -p "$tmp/Emu" && printf 'seven' >"$tmp/Emu/emu.bin"
  (cd "$tmp" && bsdtar --format 7zip -cf "$tmp/a.7z" Emu)
  { printf '\002'; cat "$tmp/a.7z"; } >"$seeds/updater/7z1"
  rm -rf "$tmp"
fi

# Each target runs on one core for its whole time: as many run at once as
# there are cores (FUZZ_JOBS), so the machine's time goes to fuzzing, not
# to waiting. Their results are printed in the order of the targets.
fuzz_one() {
  local target=$1 name=${1%_fuzz} max_len=65536
  [ "$name" = json ] && max_len=4096
  mkdir -p "$out/corpus/$name"
  "$out/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$out/corpus/$name" "$seeds/$name" 2>"$out/$target.log"
}
export -f fuzz_one
rm -f "$out/failed"
export out seeds seconds
fuzz_jobs=${FUZZ_JOBS:-${JOBS:-$(nproc)}}
echo "fuzz.sh: ${targets[*]} for $seconds s each, $fuzz_jobs at once"
failed=()
# (fuzz_one's argument is expanded by the bash that xargs starts.)
# shellcheck disable=SC2016
printf '%s\0' "${targets[@]}" |
  xargs -0 -n 1 -P "$fuzz_jobs" bash -c 'fuzz_one "$1" || echo "$1" >>"$out/failed"' _ || true
for target in "${targets[@]}"; do
  if grep -qx "$target" "$out/failed" 2>/dev/null; then
    failed+=("$target")
    tail -n 60 "$out/$target.log"
    echo "fuzz.sh: $target failed (log: $out/$target.log)"
    continue
  fi
  echo "fuzz.sh: $target ran $seconds s"
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' "$out/$target.log" | sed "s/^/  /"
done
rm -f "$out/failed"
[ ${#failed[@]} -eq 0 ]
