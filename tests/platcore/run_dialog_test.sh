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
# A 32-bit prefix, as the library's callers have.
export WINEARCH=win32
cleanup() {
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null
  kill "$xpid" 2>/dev/null
}
trap cleanup EXIT INT TERM
# One wineserver for both programs below.
WINEPREFIX="$prefix" wineserver -p
# The display has no window manager, so Wine is told not to expect one: with
# managed windows it waits two seconds for each hidden dialog to be
# withdrawn, which no window manager ever confirms. The dialogs themselves,
# their controls and buttons are the same either way.
DISPLAY="$display" WINEPREFIX="$prefix" "$winerun" reg add 'HKCU\Software\Wine\X11 Driver' \
  /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 </dev/null
DISPLAY="$display" WINEPREFIX="$prefix" timeout 240 "$winerun" "$exe" "$@"
