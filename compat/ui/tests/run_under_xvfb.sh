#!/bin/sh
# Runs a program in the real window face on a virtual X display. Exits 77 (skipped) when Xvfb is missing.
command -v xvfb-run >/dev/null 2>&1 && command -v Xvfb >/dev/null 2>&1 || {
  echo "Xvfb is not installed: skipped"
  exit 77
}
unset SDL_VIDEODRIVER ORV_HEADLESS
export ORV_FACE=window
# The X11/SDL2 stack keeps allocations of its own to the end of the process; the headless run of the
# same program is the one that checks our code for leaks.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
exec xvfb-run -a -s "-screen 0 640x800x24" "$@"
