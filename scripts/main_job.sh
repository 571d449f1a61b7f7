#!/usr/bin/env bash
# The main job: a vault of our own on a free loopback port in a scratch data
# folder, and one real session of the component against it through the
# script host. Prints a short summary; the whole transcript is kept in
# build/main-job-transcript.txt. Exits 0 only when every call succeeded.
set -euo pipefail
cd "$(dirname "$0")/.."
dovetail="$PWD/build/tools/dovetail"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/dovetail-main-job-XXXXXX")"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill -TERM "$server_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# The component is registered in a registry store of its own, so the user's
# store stays untouched; the error log goes to the scratch folder too.
export DOVETAIL_REGISTRY_DIR="$scratch/registry" TMP="$scratch"
"$dovetail" register

user=demo
password="$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
printf '%s\n' "$password" | "$dovetail" serve user add "$user" --data "$scratch/vault"
mkfifo "$scratch/serve.out"
"$dovetail" serve --data "$scratch/vault" --listen 127.0.0.1:0 >"$scratch/serve.out" &
server_pid=$!
read -r line <"$scratch/serve.out"
url="${line#listening on }"
echo "vault of our own: $url (data in $scratch/vault)"

# A file put into the vault over HTTP, the way an upload does it.
seed() {
  local folder="$1" name="$2" file="$3" base token
  base="${url}SILTMARSH/ui/checkin.asp?path=$folder&filename=$name"
  token="$(curl -sS -u "$user:$password" "$base&action=makeDir")"
  curl -sS -u "$user:$password" --data-binary "@$file" -H 'Content-Type: application/octet-stream' \
    "${url}ASUserInfo$token$name" >/dev/null
  curl -sS -u "$user:$password" "$base&incoming=$token&action=addFile&return=latestRevNum" >/dev/null
}
printf 'gear, revision 1\n' >"$scratch/gear.prt"
seed /Projects/ gear.prt "$scratch/gear.prt"
printf 'gear, changed here\n' >"$scratch/gear-changed.prt"

work="$scratch/work"
cat >"$scratch/session.txt" <<EOF
SetUserName "$user"
SetPassword "$password"
Init 4 "$url"
GetRoot "" &root
NewItem "/vault/Projects" &name="Drawings" 1
GetInfo "/vault/Projects/Drawings" &folderExists 4 ""
GetInfo "/vault/Projects/gear.prt" &latestRevision 7 ""
HasChanged "$scratch/gear.prt" "/vault/Projects/gear.prt"
HasChanged "$scratch/gear-changed.prt" "/vault/Projects/gear.prt"
GetChildren "/vault/Projects" &listing
SetProperty "/vault/Projects/gear.prt" "Material" "steel" 1 "1"
GetProperties "/vault/Projects/gear.prt" &hasProperties
GetNextProperty &name &value
GetNextProperty &name &value
GetNextProperty &name &value
SetWorkingFolder "/vault/Projects" "$work"
ISourceControl.GetWorkingFolder "/vault/Projects/Drawings" &localFolder
GetServerPathFromPlaypenPath "$work/Drawings" &serverFolder
Rename "/vault/Projects" "gear.prt" "/vault/Projects/Drawings" "cog.prt"
GetInfo "/vault/Projects/Drawings/cog.prt" &renamedExists 3 ""
GetURL "/ui/getLevel.asp" "/vault/Projects/Drawings" &listing
Delete "/vault/Projects/Drawings" "cog.prt"
GetChildren "/vault/Projects/Drawings" &listing
EOF

transcript="build/main-job-transcript.txt"
# Exit status 1 (a call failed) is reported below with the failed calls.
status=0
"$dovetail" run --ui headless "$scratch/session.txt" >"$transcript" || status=$?
kill -TERM "$server_pid"
wait "$server_pid"
server_pid=""

calls=$(grep -c '^> ' "$transcript" || true)
failed=$(grep -B1 '^= [^S]' "$transcript" | grep '^> ' || true)
echo "session of $calls calls through the script host (transcript: $transcript):"
grep -E '^(> HasChanged|  (root|name|folderExists|latestRevision|listing|hasProperties|value|localFolder|serverFolder|renamedExists|result) = )' \
  "$transcript"
if [ "$status" -eq 2 ]; then
  echo "the session script could not be read:"
  cat "$transcript"
  exit 1
fi
if [ -n "$failed" ] || [ "$status" -ne 0 ]; then
  echo "calls that failed:"
  echo "$failed"
  exit 1
fi
echo "every call succeeded; the vault stopped cleanly"
