#!/usr/bin/env bash
# Registers an in-process server with Wine's regsvr32 in a fresh Wine prefix,
# runs VBScript and JScript files through Wine's own cscript against it, then
# unregisters it. Each script asserts its own results, prints ASCII, ends with
# the line "DONE <script name>" and quits with the number of its failures:
# Wine's cscript exits 0 without a word on a script error, so a missing marker
# is a failure too. After unregistration every key named with --gone must be
# absent.
#   wine_scripts.sh [--gone 'HKLM\Software\Classes\X']... SERVER.dll SCRIPT...
set -euo pipefail
gone=()
while [ "${1:-}" = --gone ]; do
  gone+=("$2")
  shift 2
done
server="$1"
shift

scratch="$(mktemp -d)"
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
wine wineboot -i >/dev/null 2>&1
wineserver -w

failed=0
windows_path() { wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }
if ! wine regsvr32 /s "$(windows_path "$server")" >/dev/null 2>&1; then
  echo "FAIL regsvr32 $server" >&2
  exit 1
fi
for script in "$@"; do
  name="$(basename "$script")"
  set +e
  output="$(wine cscript //nologo "$(windows_path "$script")" 2>&1 | tr -d '\r')"
  status=$?
  set -e
  printf '%s\n' "$output" | sed "s/^/$name: /"
  if [ "$status" -ne 0 ] || [ "$(printf '%s\n' "$output" | tail -n 1)" != "DONE $name" ]; then
    echo "FAIL $name (exit $status)" >&2
    failed=1
  fi
done
if ! wine regsvr32 /s /u "$(windows_path "$server")" >/dev/null 2>&1; then
  echo "FAIL regsvr32 /u $server" >&2
  failed=1
fi
for key in "${gone[@]}"; do
  if wine reg query "$key" >/dev/null 2>&1; then
    echo "FAIL $key is still there after regsvr32 /u" >&2
    failed=1
  fi
done
exit "$failed"
