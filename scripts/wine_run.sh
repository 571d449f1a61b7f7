#!/usr/bin/env bash
# Runs a Windows program under Wine, headless, in a Wine prefix of its own:
# $DOVETAIL_WINE_PREFIX when set, else wine-prefix/ in the current build
# folder (found from the program's path), made on first use.
#   scripts/wine_run.sh PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
program="$1"
shift
if [ -z "${DOVETAIL_WINE_PREFIX:-}" ]; then
  dir="$(cd "$(dirname "$program")" && pwd)"
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir="$(dirname "$dir")"; done
  [ "$dir" = / ] && dir="${TMPDIR:-/tmp}"
  DOVETAIL_WINE_PREFIX="$dir/wine-prefix"
fi
export WINEPREFIX="$DOVETAIL_WINE_PREFIX"
export WINEDEBUG=-all
# No .NET or HTML engine prompts; no window system.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Parallel tests share one prefix: the first makes it, the others wait.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wine wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
  flock -u 9
fi
exec wine "$program" "$@"
