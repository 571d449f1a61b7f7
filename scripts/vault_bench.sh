#!/usr/bin/env bash
# Bench of the round trip against a vault of our own, component and server on
# this machine: check a folder of small files in, get every file into a
# second working folder, and the same for one large file. Prints wall times.
#   scripts/vault_bench.sh [SMALL_FILES (1000)] [LARGE_MB (1024)]
# The scratch folder is made under DOVETAIL_BENCH_DIR (default TMPDIR or /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
small="${1:-1000}"
large_mb="${2:-1024}"
. scripts/scratch_vault.sh
open_scratch "${DOVETAIL_BENCH_DIR:-${TMPDIR:-/tmp}}" vault-bench
start_vault bench bench

mkdir -p "$scratch/in/small" "$scratch/in/large" "$scratch/out"
for i in $(seq 1 "$small"); do head -c 2048 /dev/urandom >"$scratch/in/small/file$i.dat"; done
head -c "$((large_mb * 1048576))" /dev/urandom >"$scratch/in/large/big.dat"

session() {  # session NAME CALLS...: runs the calls, prints the wall time
  local name="$1" file="$scratch/$1.txt" start end
  shift
  {
    printf 'SetUserName "bench"\nSetPassword "bench"\nInit 4 "%s"\n' "$url"
    printf '%s\n' "$@"
  } >"$file"
  start=$(date +%s.%N)
  "$dovetail" run --ui headless "$file" >"$scratch/$name.out" || {
    tail -n 5 "$scratch/$name.out"
    exit 1
  }
  end=$(date +%s.%N)
  awk -v n="$name" -v s="$start" -v e="$end" 'BEGIN { printf "%-28s %8.2f s\n", n, e - s }'
}

gets() {  # gets FOLDER COUNT NAME-PATTERN: GetFile lines for the folder's files
  local i
  for i in $(seq 1 "$2"); do
    printf 'GetFile "/vault/%s/%s" &local="" 16 ""\n' "$1" "${3//@/$i}"
  done
}

echo "round trip against $url, $small files of 2 KiB and one file of $large_mb MiB"
session "check-in-small-folder" \
  "CHECKIN \"$scratch/in/small\" \"/vault/\" \"\" 36 \"1\" \"bench\""
session "get-small-files" "SetWorkingFolder \"/vault\" \"$scratch/out\"" \
  "$(gets small "$small" 'file@.dat')"
session "check-in-large-file" \
  "CHECKIN \"$scratch/in/large/big.dat\" \"/vault/large/big.dat\" \"\" 4 \"1\" \"bench\""
session "get-large-file" "SetWorkingFolder \"/vault\" \"$scratch/out\"" \
  "GetFile \"/vault/large/big.dat\" &local=\"\" 16 \"\""
cmp -s "$scratch/in/large/big.dat" "$scratch/out/large/big.dat" || { echo "large file differs"; exit 1; }
echo "files back equal; vault data: $(du -sh "$scratch/vault" | cut -f1)"
