#!/bin/sh
# The demo's start and close script (velmora.json: on_start_script and
# on_close_script). The programs start it without arguments and do not wait
# for it; it notes in Scripts/hook-scripts.log when it ran and for whom.
dir=$(dirname "$0")
by=$(cat "/proc/$PPID/comm" 2>/dev/null || echo "?")
echo "$(date '+%Y-%m-%d %H:%M:%S') hook script run by $by" >>"$dir/hook-scripts.log"
