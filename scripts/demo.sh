#!/usr/bin/env bash
# Builds Velmora and starts the cabinet front end from a demo data folder.
#   BUILD_DIR=build              where to build (default: build)
#   VLM_EXIT_AFTER_FRAMES=N      leave after N frames (automated runs)
#   VLM_SCREENSHOT=path.png      write the last frame as a PNG before leaving
#   VLM_DEMO_LARGE=N             add a generated system "Generated 01" of N games
# The demo folder (BUILD_DIR/demo) holds copies of both programs, so that the
# programs' own folder is the data folder, beside the data folders they use.
set -euo pipefail
# A relative screenshot path is meant from where the script was started.
if [ -n "${VLM_SCREENSHOT:-}" ] && [ "${VLM_SCREENSHOT#/}" = "$VLM_SCREENSHOT" ]; then
  export VLM_SCREENSHOT="$PWD/$VLM_SCREENSHOT"
fi
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target vlm_vizodu vlm_desktop vlm_apply_update vlm_make_demo vlm_make_demo_theme

DEMO="$BUILD_DIR/demo"
mkdir -p "$DEMO/Databases" "$DEMO/Media" "$DEMO/tools" "$DEMO/RocketLauncher"
# Titled wheel pictures, preview videos, a still image, interface sounds and
# music, made by ffmpeg (before the databases' tool, which keeps them).
scripts/demo/make-media.sh "$DEMO"
# Two small system databases, made with the desktop's own schema code; with
# VLM_DEMO_LARGE=N also a large one, to try the wheel and both searches on
# a large collection.
if [ "${VLM_DEMO_LARGE:-0}" -gt 0 ]; then
  "$BUILD_DIR/bin/vlm_make_demo" "$DEMO" --systems 1 --games "$VLM_DEMO_LARGE" >/dev/null
else
  "$BUILD_DIR/bin/vlm_make_demo" "$DEMO" >/dev/null
fi
# Theme archives for both systems and the main menu (Media/*/Themes).
"$BUILD_DIR/bin/vlm_make_demo_theme" "$DEMO" >/dev/null
# The demo starts with the CRT effect on, and with the logging sentinel, so
# that F1 shows the debug overlay; both stay as the user changes them.
# The start and close scripts note when they ran (Scripts/hook-scripts.log).
# With a second monitor (or VLM_DEMO_BACKGLASS=1) display 2 is the backglass
# on monitor 2 for both programs, showing the pinball tables' backglass
# pictures.
monitors=0
if [ -n "${DISPLAY:-}" ] && command -v xrandr >/dev/null; then
  monitors=$(xrandr --listmonitors 2>/dev/null | sed -n 's/^Monitors: *//p' || true)
fi
backglass=''
if [ "${monitors:-0}" -ge 2 ] || [ "${VLM_DEMO_BACKGLASS:-0}" = 1 ]; then
  backglass=' "cabinet_principal": 1, "cabinet_display2_enabled": true, "cabinet_display2_role": "BackglassMarquee", "cabinet_monitor2": 2,'
  backglass="$backglass"' "desktop_principal": 1, "desktop_display2_enabled": true, "desktop_display2_role": "BackglassMarquee", "desktop_monitor2": 2,'
fi
[ -e "$DEMO/velmora.json" ] || printf '%s\n' '{"vlm_crt_enabled": true, "vlm_crt_mode": "full",' \
  "$backglass" \
  ' "on_start_script": "Scripts/hook.sh", "on_start_script_enabled": true,' \
  ' "on_close_script": "Scripts/hook.sh", "on_close_script_enabled": true}' >"$DEMO/velmora.json"
mkdir -p "$DEMO/Scripts"
cp scripts/demo/Scripts/hook.sh "$DEMO/Scripts/hook.sh"
[ -e "$DEMO/vlm_vizodu.log.enable" ] || : >"$DEMO/vlm_vizodu.log.enable"
# Lists of other front ends to try the import window on, and RocketLauncher
# settings naming the demo system's emulator and ROM folder.
cp -r scripts/demo/ImportSamples "$DEMO/"
# A HyperSpin list as Windows Notepad saves it ("Unicode": UTF-16 LE with
# its byte-order mark), made from the UTF-8 one beside it.
printf '\377\376' >"$DEMO/ImportSamples/HyperSpin/Unicode/Pengo Demo.xml"
iconv -f UTF-8 -t UTF-16LE "scripts/demo/ImportSamples/HyperSpin/Unicode/Pengo Demo.utf8.xml" \
  >>"$DEMO/ImportSamples/HyperSpin/Unicode/Pengo Demo.xml"
rm "$DEMO/ImportSamples/HyperSpin/Unicode/Pengo Demo.utf8.xml"
# "Import MAME" finds MAME in tools/: a stand-in printing a small machine
# list (ImportSamples/MAME/catver.ini gives its genres).
cp scripts/demo/mame-standin.sh "$DEMO/tools/mame"
cp -r scripts/demo/RocketLauncher/Settings "$DEMO/RocketLauncher/"
# Modules naming the systems their emulator runs ("Configure system" lists
# the emulators from them), and ROM files for some of the games, so that
# "Audit system" finds a few and misses the others.
cp -r scripts/demo/RocketLauncher/Modules "$DEMO/RocketLauncher/"
mkdir -p "$DEMO/RocketLauncher/ROMs/Arcade Classics" "$DEMO/RocketLauncher/Tables"
# The audit appends the emulator's extensions to a game's file name as the
# database holds it ("astbelt.zip" -> "astbelt.zip.zip").
for rom in astbelt galraid pacrun; do : >"$DEMO/RocketLauncher/ROMs/Arcade Classics/$rom.zip.zip"; done
: >"$DEMO/RocketLauncher/Tables/mquest.vpx.vpx"
# Games are not really launched: a stand-in records what it was asked
# (rocketlauncher-standin.log) and "plays" for a few seconds, so that the
# cabinet steps aside, then takes the focus back and credits a minute.
cp scripts/demo/rocketlauncher-standin.sh "$DEMO/RocketLauncher/RocketLauncher.exe"
export VLM_RL_STANDIN_SECONDS="${VLM_RL_STANDIN_SECONDS:-3}"
for program in vlm_vizodu vlm_desktop vlm_apply_update; do
  # Copied, not linked: the data folder is the folder of the resolved
  # executable. Copy then rename, so a running copy is not overwritten.
  cp "$BUILD_DIR/bin/$program" "$DEMO/.$program.new"
  mv -f "$DEMO/.$program.new" "$DEMO/$program"
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: no display; run it on a desktop or under xvfb-run -a" >&2
  exit 1
fi

echo "demo: starting $DEMO/vlm_vizodu"
cd "$DEMO"
exec ./vlm_vizodu
