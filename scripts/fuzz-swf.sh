#!/bin/sh
# Builds the SWF runtime's libFuzzer target with clang and runs it for a
# bounded time (default 120 seconds; first argument overrides): container,
# tag reader, timeline and rasteriser. Seeds are the movies the corpus
# replay test writes (run vlm_swf_runtime_tests first), so nothing is
# downloaded.
# Usage: scripts/fuzz-swf.sh [seconds]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-120}
out=${FUZZ_OUT:-$root/build-fuzz}
mkdir -p "$out/swf_corpus"
clang++-16 -std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L -Wno-builtin-macro-redefined -g -O1 \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" -isystem /usr/include/stb \
    "$root/vizodu/swf-runtime/fuzz/swf_fuzz.cpp" "$root"/vizodu/swf-runtime/src/*.cpp "$root"/vizodu/theme/src/*.cpp \
    "$root/vizodu/renderer/src/image_decode.cpp" "$root/vizodu/renderer/src/media_lookup.cpp" \
    "$root/common/src/log.cpp" "$root/common/src/utf8.cpp" "$root/common/src/text.cpp" "$root/common/src/path.cpp" \
    $(pkg-config --cflags --libs fmt icu-uc libarchive zlib liblzma libwebp libtiff-4 cairo) \
    -o "$out/swf_fuzz"
seeds="$root/build/swf_fuzz_seeds"
mkdir -p "$seeds"
"$out/swf_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    "$out/swf_corpus" "$seeds"
