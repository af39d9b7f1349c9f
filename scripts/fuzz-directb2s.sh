#!/bin/sh
# Builds the DirectB2S reader's libFuzzer target with clang and runs it for
# a bounded time (default 120 seconds; first argument overrides): whole
# documents, embedded images with their PNG repair, and the chunk filter.
# The seeds are small backglass files written by vlm_make_b2s_seeds, so
# nothing is downloaded.
# Usage: scripts/fuzz-directb2s.sh [seconds]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-120}
out=${FUZZ_OUT:-$root/build-fuzz}
mkdir -p "$out/directb2s_corpus"
# clang 16 reports an older concepts level than libstdc++ 12 asks for
# std::expected; the features it uses are all there.
clang++-16 -std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L -Wno-builtin-macro-redefined -g -O1 \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" -isystem /usr/include/stb \
    "$root/vizodu/directb2s/fuzz/directb2s_fuzz.cpp" "$root/vizodu/directb2s/src/directb2s.cpp" \
    "$root/vizodu/renderer/src/image_decode.cpp" \
    "$root/common/src/log.cpp" "$root/common/src/utf8.cpp" "$root/common/src/text.cpp" \
    $(pkg-config --cflags --libs fmt icu-uc libwebp libtiff-4 pugixml) \
    -o "$out/directb2s_fuzz"
seeds="$out/directb2s_seeds"
if [ ! -d "$seeds" ]; then
    mkdir -p "$seeds"
    clang++-16 -std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L -Wno-builtin-macro-redefined -O1 \
        -I"$root" -isystem /usr/include/stb \
        "$root/vizodu/directb2s/fuzz/make_seeds.cpp" "$root/vizodu/directb2s/testing/b2s_writer.cpp" \
        $(pkg-config --cflags --libs fmt) -o "$out/vlm_make_b2s_seeds"
    "$out/vlm_make_b2s_seeds" "$seeds"
fi
"$out/directb2s_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    "$out/directb2s_corpus" "$seeds"
