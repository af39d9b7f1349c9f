#!/bin/sh
# Stand-in for RocketLauncher in the demo folder: it starts no game, it
# records the command line it was given and exits 0.
#
# The record goes to $VLM_RL_STANDIN_LOG when set, else to
# rocketlauncher-standin.log in the folder of the front end named by -f,
# else beside this script. Each call appends a line "launch <date>" and
# then one line per argument: "  [N] <argument>".
# With VLM_RL_STANDIN_SECONDS set, it waits that long before exiting, like
# a game that runs for a while.

log="${VLM_RL_STANDIN_LOG:-}"
if [ -z "$log" ]; then
    frontend=""
    prev=""
    for a in "$@"; do
        if [ "$prev" = "-f" ]; then frontend="$a"; fi
        prev="$a"
    done
    if [ -n "$frontend" ] && [ -d "$(dirname -- "$frontend")" ]; then
        log="$(dirname -- "$frontend")/rocketlauncher-standin.log"
    else
        log="$(dirname -- "$0")/rocketlauncher-standin.log"
    fi
fi

{
    printf 'launch %s\n' "$(date '+%Y-%m-%d %H:%M:%S')"
    n=1
    for a in "$@"; do
        printf '  [%d] %s\n' "$n" "$a"
        n=$((n + 1))
    done
} >>"$log"

if [ -n "${VLM_RL_STANDIN_SECONDS:-}" ]; then
    sleep "$VLM_RL_STANDIN_SECONDS"
fi
exit 0
