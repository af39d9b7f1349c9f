#!/usr/bin/env bash
# Generates the demo's media with ffmpeg: titled wheel pictures, preview
# videos for the systems
# wheel and the games, a still image, the "No Video" clip, the intro video,
# letter pictures of the letter picker, interface sounds,
# random wheel sounds and background music. Files that exist are kept.
#   make-media.sh DEMO_FOLDER
set -euo pipefail
DEMO=${1:?usage: make-media.sh DEMO_FOLDER}
command -v ffmpeg >/dev/null || { echo "make-media: ffmpeg not found" >&2; exit 1; }

FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

make() {  # make OUT ARGS... — runs ffmpeg once unless OUT exists
  local out=$1; shift
  [ -s "$out" ] && return 0
  mkdir -p "$(dirname "$out")"
  ffmpeg -nostdin -y -v error "$@" "$out.tmp.${out##*.}" && mv -f "$out.tmp.${out##*.}" "$out"
}

# video OUT SOURCE TITLE SECONDS — a 640x360 clip from a test source (its name
# with '=', or with its own options and ':') with a
# title and a tone (MPEG-4 video, AAC sound, index at the end of the file).
video() {
  local out=$1 src=$2 title=$3 secs=$4 text=""
  [ -f "$FONT" ] && text=",drawtext=fontfile=$FONT:text='$title':fontsize=40:fontcolor=white:box=1:boxcolor=black@0.6:boxborderw=12:x=(w-tw)/2:y=h-th-30"
  make "$out" -f lavfi -i "${src}size=640x360:rate=25" \
    -f lavfi -i "sine=frequency=$((200 + ${#title} * 23)):duration=$secs" \
    -vf "format=yuv420p$text" -t "$secs" -c:v mpeg4 -q:v 4 -c:a aac -b:a 96k
}

# tone OUT EXPRESSION SECONDS — an MP3 made from an expression of t.
tone() {
  make "$1" -f lavfi -i "aevalsrc=$2:s=44100:d=$3" -ac 2 -c:a libmp3lame -q:a 5
}

# logo OUT COLOUR TITLE — a 400x150 wheel picture with its name written on
# it, in the colour vlm_make_demo gives the same picture (it keeps these and
# draws plain ones only where ffmpeg made none).
logo() {
  local out=$1 colour=$2 title=$3 text=""
  [ -f "$FONT" ] && text=",drawtext=fontfile=$FONT:text='$title':fontsize=40:fontcolor=white:shadowcolor=black@0.7:shadowx=2:shadowy=2:x=(w-tw)/2:y=(h-th)/2"
  make "$out" -f lavfi -i "color=c=$colour:size=400x150" \
    -vf "drawbox=color=white:t=4$text,format=rgba" -frames:v 1
}

M="$DEMO/Media"
logo "$M/Main Menu/Images/Wheel/Arcade Classics.png" 0xC83232 "Arcade Classics"
logo "$M/Main Menu/Images/Wheel/Pinball Tables.png" 0x3264C8 "Pinball Tables"
logo "$M/Arcade Classics/Images/Wheel/astbelt.png" 0xC8A032 "Asteroid Belt"
logo "$M/Arcade Classics/Images/Wheel/galraid.png" 0xA032C8 "Galaxy Raiders"
logo "$M/Arcade Classics/Images/Wheel/spduel.png" 0x32C8C8 "Space Duel"
logo "$M/Pinball Tables/Images/Wheel/mquest.png" 0xC86432 "Medieval Quest"
# Named by the ROM, as the cabinet looks them up; vlm_make_demo gives each
# the game's file name too, which the desktop's artwork grid looks up first.
logo "$M/Arcade Classics/Images/Wheel/pacrun.png" 0xE0C020 "Pac Runner"
logo "$M/Arcade Classics/Images/Wheel/stblast.png" 0x20A0E0 "Star Blaster"
logo "$M/Arcade Classics/Images/Wheel/tankcmd.png" 0x40B040 "Tank Command"
video "$M/Main Menu/Video/Main Menu.mp4" testsrc2= "Velmora" 6
video "$M/Main Menu/Video/Arcade Classics.mp4" smptebars= "Arcade Classics" 5
video "$M/Main Menu/Video/Pinball Tables.mp4" rgbtestsrc= "Pinball Tables" 5
video "$M/Arcade Classics/Video/astbelt.mp4" mandelbrot= "Asteroid Belt" 6
video "$M/Arcade Classics/Video/galraid.mp4" life= "Galaxy Raiders" 6
video "$M/Arcade Classics/Video/spduel.mp4" cellauto= "Space Duel" 6
video "$M/Pinball Tables/Table Videos Desktop/mquest.mp4" testsrc= "Medieval Quest" 5
video "$M/Pinball Tables/Table Videos Desktop/sstation.mp4" yuvtestsrc= "Space Station" 5
video "$M/Frontend/Video/No Video.mp4" "color=c=0x202840:" "No Video" 3
# The intro played once at start-up (a key skips it).
video "$M/Frontend/Video/intro_vizodu.mp4" testsrc2= "Velmora" 3
# Letter pictures of the letter picker for the arcade system's initials.
for l in a g p s; do
  upper=$(echo "$l" | tr a-z A-Z)
  text=""
  [ -f "$FONT" ] && text=",drawtext=fontfile=$FONT:text='$upper':fontsize=150:fontcolor=0xFFDC78:borderw=6:bordercolor=black:x=(w-tw)/2:y=(h-th)/2"
  make "$M/Arcade Classics/Images/Letters/$l.png" -f lavfi -i "color=c=0x1A3C78:size=200x200" \
    -vf "drawbox=color=0x5AD2FF:t=8$text,format=rgba" -frames:v 1
done
# The desktop's start-up intro, played once full screen with its sound.
video "$M/Frontend/Video/intro_desktop.mp4" testsrc2= "Velmora Desktop" 3
# A still image in place of a video (Pac Runner).
make "$M/Arcade Classics/Video/pacrun.png" -f lavfi -i "testsrc2=size=640x360,format=rgb24" -frames:v 1

# Interface sounds for every system, music per system.
S="$M/_Default/Sound"
tone "$S/Wheel Click.mp3" "0.5*sin(2*PI*1800*t)*exp(-60*t)" 0.08
tone "$S/Select Sound.mp3" "0.4*sin(2*PI*(660+880*t)*t)*exp(-4*t)" 0.4
tone "$S/Back Sound.mp3" "0.4*sin(2*PI*(880-600*t)*t)*exp(-4*t)" 0.4
tone "$S/Wheel Sounds/blip.mp3" "0.3*sin(2*PI*990*t)*exp(-25*t)" 0.15
tone "$S/Wheel Sounds/blop.mp3" "0.3*sin(2*PI*520*t)*exp(-25*t)" 0.15
tone "$S/Background Music.mp3" \
  "0.12*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*0.5*t))+0.08*sin(2*PI*330*t)+0.06*sin(2*PI*(440+110*floor(mod(t\\,4)))*t)" 16
tone "$M/Arcade Classics/Sound/Background Music.mp3" \
  "0.1*sin(2*PI*(262+131*floor(mod(2*t\\,4)))*t)+0.06*sin(2*PI*131*t)" 16
tone "$M/Pinball Tables/Sound/Background Music.mp3" \
  "0.1*sin(2*PI*196*t)*(0.5+0.5*sin(2*PI*t))+0.07*sin(2*PI*294*t)" 16
