#!/bin/sh
# Builds the emulator downloads' libFuzzer target with clang and runs it for
# a bounded time (default 120 seconds; first argument overrides): the
# archive entry-name rule and the ZIP and 7z unpacking. Seeds are small
# archives written here, so nothing is
# downloaded.
# Usage: scripts/fuzz-updater.sh [seconds]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-120}
out=${FUZZ_OUT:-$root/build-fuzz}
mkdir -p "$out/updater_corpus" "$out/updater_seeds"
# clang 16 reports an older concepts level than libstdc++ 12 asks for
# std::expected; the features it uses are all there.
clang++-16 -std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L -Wno-builtin-macro-redefined -g -O1 \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/desktop/src/updater/fuzz/install_fuzz.cpp" "$root/desktop/src/updater/src/install.cpp" \
    "$root/common/src/fs.cpp" "$root/common/src/log.cpp" "$root/common/src/utf8.cpp" "$root/common/src/text.cpp" \
    $(pkg-config --cflags --libs fmt icu-uc libarchive) \
    -o "$out/updater_fuzz"
# Seeds: a few names, and a ZIP and a 7z archive made by python3's zipfile
# and by the 7z writer of libarchive's bsdtar when present.
seeds="$out/updater_seeds"
printf '\000../a\\b/./c' >"$seeds/name1"
printf '\000C:\\x' >"$seeds/name2"
if command -v python3 >/dev/null; then
    python3 - "$seeds" <<'PY'
import io, sys, zipfile
buf = io.BytesIO()
with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("Emu/", "")
    z.writestr("Emu/emu.bin", "x" * 1000)
    z.writestr("../up.txt", "up")
open(sys.argv[1] + "/zip1", "wb").write(b"\x01" + buf.getvalue())
PY
fi
if command -v bsdtar >/dev/null; then
    tmp=$(mktemp -d)
    mkdir -p "$tmp/Emu" && printf 'seven' >"$tmp/Emu/emu.bin"
    (cd "$tmp" && bsdtar --format 7zip -cf "$tmp/a.7z" Emu)
    { printf '\002'; cat "$tmp/a.7z"; } >"$seeds/7z1"
    rm -rf "$tmp"
fi
# New inputs go to the scratch corpus; the seeds are only read.
"$out/updater_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    "$out/updater_corpus" "$seeds"
