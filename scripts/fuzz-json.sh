#!/bin/sh
# Builds the JSON reader's libFuzzer target with clang and runs it for a
# bounded time (default 120 seconds; first argument overrides).
# Usage: scripts/fuzz-json.sh [seconds]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-120}
out=${FUZZ_OUT:-$root/build-fuzz}
mkdir -p "$out/corpus"
# clang 16 reports an older concepts level than libstdc++ 12 asks for
# std::expected; the features it uses are all there (clang 14 lacks them).
clang++-16 -std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L -Wno-builtin-macro-redefined -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/common/fuzz/json_fuzz.cpp" "$root/common/src/json_read.cpp" "$root/common/src/json_write.cpp" \
    "$root/common/src/utf8.cpp" "$root/common/src/text.cpp" \
    $(pkg-config --cflags --libs fmt icu-uc) \
    -o "$out/json_fuzz"
# New inputs go to the scratch corpus; the kept corpus is only read.
"$out/json_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=5 \
    "$out/corpus" "$root/common/fuzz/json_corpus"
