#!/bin/sh
# Builds the theme readers' libFuzzer target with clang and runs it for a
# bounded time (default 120 seconds; first argument overrides): theme
# archives, Theme.xml, SWF inspection, embedded video to FLV and the SWF
# bitmap decoders. The seed corpus is generated from the demo themes and
# small movies, so nothing is downloaded.
# Usage: scripts/fuzz-theme.sh [seconds]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-120}
out=${FUZZ_OUT:-$root/build-fuzz}
mkdir -p "$out/theme_corpus"
# clang 16 reports an older concepts level than libstdc++ 12 asks for
# std::expected; the features it uses are all there.
clang++-16 -std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L -Wno-builtin-macro-redefined -g -O1 \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" -isystem /usr/include/stb \
    "$root/vizodu/theme/fuzz/theme_fuzz.cpp" "$root"/vizodu/theme/src/*.cpp \
    "$root/vizodu/renderer/src/image_decode.cpp" "$root/vizodu/renderer/src/media_lookup.cpp" \
    "$root/common/src/log.cpp" "$root/common/src/utf8.cpp" "$root/common/src/text.cpp" \
    $(pkg-config --cflags --libs fmt icu-uc libarchive zlib libwebp libtiff-4) \
    -o "$out/theme_fuzz"
# Seeds: the demo theme archives, each also as a ZIP input (selector 0).
seeds="$out/theme_seeds"
if [ ! -d "$seeds" ] && [ -x "$root/build/bin/vlm_make_demo_theme" ]; then
    mkdir -p "$seeds/demo"
    "$root/build/bin/vlm_make_demo_theme" "$seeds/demo" >/dev/null
    i=0
    find "$seeds/demo" -name '*.zip' | while read -r zip; do
        i=$((i + 1))
        { printf '\000'; cat "$zip"; } >"$seeds/zip$i"
    done
    rm -rf "$seeds/demo"
fi
mkdir -p "$seeds"
# New inputs go to the scratch corpus; the seeds are only read.
"$out/theme_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    "$out/theme_corpus" "$seeds"
