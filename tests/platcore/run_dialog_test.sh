#!/bin/sh
# Runs the assertion dialog test on an X display of its own: starts Xvfb on a
# free display number, runs the test program under Wine with a prefix of its
# own (so that Wine's desktop process starts on that display), then stops
# both. Exits 77 (reported as skipped) when Xvfb cannot start.
#   run_dialog_test.sh <wine-run> <prefix> <test.exe> [args...]
set -u
winerun=$1 prefix=$2 exe=$3
shift 3
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "SKIPPED: Xvfb is not installed (Debian package xvfb)"
  exit 77
fi
xpid= display=
for n in $(seq 91 160); do
  [ -e "/tmp/.X$n-lock" ] && continue
  [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xpid=$!
  i=0
  while [ $i -lt 50 ] && [ ! -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xpid" 2>/dev/null; do
    sleep 0.1
    i=$((i + 1))
  done
  if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xpid" 2>/dev/null; then
    display=":$n"
    break
  fi
  kill "$xpid" 2>/dev/null
  xpid=
done
if [ -z "$display" ]; then
  echo "SKIPPED: Xvfb could not start on any display from :91 to :160"
  exit 77
fi
mkdir -p "$prefix"
cleanup() {
  WINEPREFIX="$prefix" WINEARCH=win32 wineserver -k 2>/dev/null
  kill "$xpid" 2>/dev/null
}
trap cleanup EXIT INT TERM
DISPLAY="$display" WINEPREFIX="$prefix" WINEARCH=win32 timeout 240 "$winerun" "$exe" "$@"
