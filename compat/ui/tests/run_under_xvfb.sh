#!/bin/sh
# Runs a program in the real window face on a virtual X display. Exits 77 (skipped) when Xvfb is missing.
command -v xvfb-run >/dev/null 2>&1 && command -v Xvfb >/dev/null 2>&1 || {
  echo "Xvfb is not installed: skipped"
  exit 77
}
unset SDL_VIDEODRIVER ORV_HEADLESS
export ORV_FACE=window
exec xvfb-run -a -s "-screen 0 640x800x24" "$@"
