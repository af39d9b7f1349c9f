#!/usr/bin/env bash
# Installs every Debian package Velmora needs to build, test and run.
# This is the only list of packages; add new ones here.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake ninja-build pkg-config git mold
  # windows, events, pads, audio
  libsdl2-dev libsdl2-mixer-dev
  # GPU loader, X11 extensions (rotation, input injection)
  libepoxy-dev libegl-dev libx11-dev libxrandr-dev libxtst-dev
  # desktop GUI
  libimgui-dev
  # databases
  libsqlite3-dev sqlite3
  # JSON, XML
  nlohmann-json3-dev libpugixml-dev libexpat1-dev
  # archives and codecs
  libarchive-dev zlib1g-dev liblzma-dev libcairo2-dev
  # network, hashes, secrets
  libcurl4-openssl-dev libssl-dev
  # images and text
  libstb-dev libjpeg62-turbo-dev libwebp-dev libtiff-dev libfreetype-dev libharfbuzz-dev libfribidi-dev fonts-dejavu-core libicu-dev
  fonts-droid-fallback  # names in Chinese and Japanese (DejaVu has neither)
  fonts-nanum fonts-tlwg-loma-ttf fonts-lohit-deva  # names in Korean, Thai and Devanagari (neither DejaVu nor Droid has them)
  # logging, threads
  libspdlog-dev libfmt-dev libasio-dev
  # spreadsheets
  libxlsxwriter-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  libxml2-utils  # xmllint reads back the XML the exports write
  python3  # its standard library reads back the workbook the exports write
  python3-html5lib  # parses the HTML page the export writes as a browser would, strictly
  clang-16 libclang-rt-16-dev  # fuzzing: older clang cannot compile libstdc++ 12's std::expected
  python3-clang-16  # the source checks read the programs' C++ through libclang (scripts/checks)
  # external programs
  ffmpeg mdbtools zenity xdg-utils x11-xserver-utils
  mame  # the MAME machine-list import and its tests (installed in /usr/games)
  # test display
  xvfb xauth libgl1-mesa-dri mesa-utils
  openbox  # a window manager for the tests of the maximised desktop window
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1
  fi
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
