#!/usr/bin/env bash
# One virtual X server (Xvfb, 1280 x 1024 x 24) for a whole test run.
#   scripts/x-display.sh COMMAND [ARG...]   runs COMMAND with DISPLAY on it
#   source scripts/x-display.sh; vlm_start_display
#                                           starts it for the calling shell,
#                                           which stops it on exit (trap)
# The server never resets (-noreset): an X server that resets whenever its
# last client leaves refuses whoever connects in that moment, and a test run
# has clients leaving all the time. It listens on its own socket only
# (-nolisten tcp) and asks for a cookie of its own (XAUTHORITY), and it is
# running and accepting connections before this returns.
#   VLM_XVFB_SCREEN=1280x1024x24   the screen

vlm_start_display() {
  local dir n pid
  dir=$(mktemp -d "${TMPDIR:-/tmp}/vlm-xvfb.XXXXXX")
  VLM_XVFB_DIR=$dir
  trap vlm_stop_display EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
  export XAUTHORITY="$dir/auth"
  local cookie
  cookie=$(mcookie)
  # A free display number: none whose lock or socket is present. Another
  # server may take the same number at the same moment; then this one
  # fails to start and the next number is tried.
  for n in $(seq 90 400); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    rm -f "$dir/ready"
    : >"$XAUTHORITY"
    xauth -q -f "$XAUTHORITY" add ":$n" . "$cookie"
    Xvfb ":$n" -noreset -nolisten tcp -auth "$XAUTHORITY" -maxclients 512 \
      -screen 0 "${VLM_XVFB_SCREEN:-1280x1024x24}" -displayfd 3 \
      3>"$dir/ready" 2>"$dir/log" </dev/null &
    pid=$!
    # It writes its number once it accepts connections.
    local waited=0
    while [ ! -s "$dir/ready" ] && kill -0 "$pid" 2>/dev/null && [ $waited -lt 300 ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    if [ -s "$dir/ready" ] && DISPLAY=":$n" xset q >/dev/null 2>&1; then
      VLM_XVFB_PID=$pid
      export DISPLAY=":$n"
      echo "x-display: Xvfb on $DISPLAY (pid $pid, never resets)"
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "x-display: no X server could be started; its last words:" >&2
  cat "$dir/log" >&2 || true
  return 1
}

vlm_stop_display() {
  if [ -n "${VLM_XVFB_PID:-}" ]; then
    kill "$VLM_XVFB_PID" 2>/dev/null || true
    wait "$VLM_XVFB_PID" 2>/dev/null || true
    VLM_XVFB_PID=
  fi
  if [ -n "${VLM_XVFB_DIR:-}" ]; then
    rm -rf "$VLM_XVFB_DIR"
    VLM_XVFB_DIR=
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  [ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
  vlm_start_display
  status=0
  "$@" || status=$?
  exit "$status"
fi
