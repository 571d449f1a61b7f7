#!/usr/bin/env bash
# The main job: a vault of our own on a free loopback port in a scratch data
# folder, and a real round trip of the component against it through the
# script host: a folder with subfolders checked in, got into a second working
# folder read-only, a file checked out, changed, asked about (HasChanged),
# checked in as a new revision, its properties read, links registered and read
# back, a file checked in inside a post hook, another file checked out and the
# check-out undone. Prints a short summary; the whole transcript is kept in
# build/main-job-transcript.txt. Exits 0 only when every call succeeded.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/scratch_vault.sh
open_scratch "${TMPDIR:-/tmp}" main-job

user=demo
password="$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
start_vault "$user" "$password"
echo "vault of our own: $url (data in $scratch/vault${DOVETAIL_VAULT_STORE:+, metadata in PostgreSQL})"

# A project folder with subfolders, one of its files large enough to show the
# progress bar (on a terminal).
work1="$scratch/work1" work2="$scratch/work2"
mkdir -p "$work1/assembly/parts" "$work1/assembly/drawings" "$work2"
printf 'gear, revision 1\n' >"$work1/assembly/gear.prt"
printf 'bolt\n' >"$work1/assembly/parts/bolt.prt"
printf 'nut\n' >"$work1/assembly/parts/nut.prt"
printf 'gear drawing\n' >"$work1/assembly/drawings/gear.drw"
head -c $((64 * 1048576)) /dev/urandom >"$work1/assembly/model.bin"
printf 'release notes\n' >"$scratch/release-notes.txt"
p=/vault/Projects/assembly

# One session a step that the shell cannot make between calls (a change of a
# local file); each session starts with the credentials and Init.
sessions=()
session() {  # session NAME CALLS...
  local file="$scratch/$1.txt"
  shift
  printf 'SetUserName "%s"\nSetPassword "%s"\nInit 1 "%s"\n' "$user" "$password" "$url" >"$file"
  printf '%s\n' "$@" >>"$file"
  sessions+=("$file")
}
session check-in-and-get \
  'GetRoot "" &root' \
  "CHECKIN \"$work1/assembly\" \"/vault/Projects/\" \"\" 68 \"1\" \"first check-in\"" \
  "GetChildren \"$p\" &listing" \
  "GetChildren \"$p/parts\" &listing" \
  "SetWorkingFolder \"/vault/Projects\" \"$work2\"" \
  "GetFile \"$p/gear.prt\" &localFile=\"\" 16 \"\"" \
  "GetFile \"$p/parts/bolt.prt\" &localFile=\"\" 16 \"\"" \
  "GetFile \"$p/drawings/gear.drw\" &localFile=\"\" 16 \"\"" \
  "GetFile \"$p/model.bin\" &localFile=\"\" 16 \"\"" \
  "GetFile \"$p/gear.prt\" &localFile=\"\" 4 \"\"" \
  "GetInfo \"$p/gear.prt\" &checkedOutTo 1 \"\""
session change-and-check-in \
  "HasChanged \"$work2/assembly/gear.prt\" \"$p/gear.prt\"" \
  "CHECKIN \"$work2/assembly/gear.prt\" \"$p/gear.prt\" \"\" 2 \"2\" \"a changed gear\"" \
  "GetInfo \"$p/gear.prt\" &latestRevision 7 \"\"" \
  "HasChanged \"$work2/assembly/gear.prt\" \"$p/gear.prt\"" \
  "SetProperty \"$p/gear.prt\" \"Material\" \"steel\" 1 \"2\"" \
  "GetProperties \"$p/gear.prt\" &hasProperties" \
  'GetPropertyByName "Rev" &rev' \
  'GetPropertyByName "Material" &material' \
  "GetInfo \"$work2/assembly/gear.prt\" &cachedRevision 12 \"\"" \
  "CreateParent \"gear.prt\" \"$p/\" \"\" \"\" true 1" \
  "AddLink \"gear.prt\" \"$p/\" \"bolt.prt\" \"$p/parts/\" \"\" 1 1" \
  "AddLink \"gear.prt\" \"$p/\" \"nut.prt\" \"$p/parts/\" \"\" 1 1" \
  'Submit' \
  "GetLinks \"$p/gear.prt\" 1 false &links" \
  'links.xml &linksXml' \
  'BeginHook' \
  "CHECKIN \"$scratch/release-notes.txt\" \"$p/\" \"\" 4 \"1\" \"release notes\"" \
  'EndHook' \
  "GetFile \"$p/parts/bolt.prt\" &localFile=\"\" 4 \"\"" \
  "GetInfo \"$p/parts/bolt.prt\" &mine 0 \"\"" \
  "GetFile \"$p/parts/bolt.prt\" &localFile=\"\" 8 \"\"" \
  "GetInfo \"$p/parts/bolt.prt\" &mine 0 \"\""

transcript="${DOVETAIL_TRANSCRIPT:-build/main-job-transcript.txt}"
: >"$transcript"
status=0
run() {  # run SESSION-FILE: appends its transcript; the progress bar goes to the terminal
  "$dovetail" run --ui terminal "$1" >>"$transcript" || status=$?
}
run "${sessions[0]}"
if [ "$status" -eq 0 ]; then
  writable=$(find "$work2" -type f -perm -u+w -printf '%P ')
  readonly=$(find "$work2" -type f ! -perm -u+w -printf '%P ')
  printf 'gear, changed in the second working folder\n' >"$work2/assembly/gear.prt"
  run "${sessions[1]}"
  undone=$(find "$work2/assembly/parts" -name bolt.prt ! -perm -u+w -printf 'read-only')
fi
kill -TERM "$server_pid"
wait "$server_pid"
server_pid=""
hooks=$("$dovetail" serve hooks --data "$scratch/vault" ${DOVETAIL_VAULT_STORE:+--store "$DOVETAIL_VAULT_STORE"})

calls=$(grep -c '^> ' "$transcript" || true)
failed=$(grep -B1 '^= [^S]' "$transcript" | grep '^> ' || true)
echo "session of $calls calls through the script host (transcript: $transcript):"
grep -E '^(> (HasChanged|CHECKIN|GetFile|Submit|BeginHook|EndHook)|  (root|listing|localFile|checkedOutTo|latestRevision|hasProperties|rev|material|cachedRevision|mine|result) = )' \
  "$transcript"
linked=$(grep '^  linksXml = ' "$transcript" | grep -o '<name>[^<]*</name>' | sed 's/<[^>]*>//g' | tr '\n' ' ')
echo "links of gear.prt read back from the vault: ${linked:-none}"
echo "groups the vault's hook page kept (dovetail serve hooks):"
printf '%s\n' "${hooks:-none}"
echo "second working folder: read-only after the gets: ${readonly:-none}; checked out (writable): ${writable:-none}"
echo "bolt.prt after its check-out was undone: ${undone:-writable}"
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
