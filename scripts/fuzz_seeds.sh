#!/usr/bin/env bash
# Runs every fuzz target of a DOVETAIL_FUZZ build once over each of its
# checked-in seeds, making no new inputs: a target that crashes, leaks or
# hangs on a seed fails, and so does a *_fuzzer program the build made
# without listing it (dovetail_fuzzer in CMake lists each with its seeds).
#   scripts/fuzz_seeds.sh [BUILD_DIR (build-fuzz)]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-fuzz}"
list="$build/fuzz_targets.txt"
if [ ! -s "$list" ]; then
  echo "no fuzz targets listed in $list (configure with -DDOVETAIL_FUZZ=ON)" >&2
  exit 1
fi

status=0
unlisted=$(comm -13 <(cut -d' ' -f1 "$list" | xargs -r realpath | sort) \
  <(find "$build" -name '*_fuzzer' -type f -perm -u+x -print0 | xargs -0 -r realpath | sort))
if [ -n "$unlisted" ]; then
  echo "fuzz programs without seeds (declare them with dovetail_fuzzer): $unlisted" >&2
  status=1
fi

log=$(mktemp)
empty=$(mktemp -d)
: >"$empty/empty"
trap 'rm -rf "$log" "$empty"' EXIT
while read -r target seeds; do
  [ -n "$target" ] || continue
  name=$(basename "$target")
  if [ -z "$seeds" ]; then
    # A target without checked-in seeds still has to start and read an input.
    echo "$name: no checked-in seeds (add testdata/${name%_fuzzer}_corpus); ran on an empty input" >&2
    seeds=$empty
  fi
  count=$(find $seeds -type f | wc -l)
  start=$(date +%s.%N)
  # Inputs given as files are each run once; no corpus grows.
  if find $seeds -type f -print0 | sort -z | xargs -0 "$target" -timeout=30 -rss_limit_mb=4096 >"$log" 2>&1; then
    awk -v n="$name" -v c="$count" -v s="$start" -v e="$(date +%s.%N)" \
      'BEGIN { printf "%-30s %5d seeds %7.2f s  ok\n", n, c, e - s }'
  else
    echo "$name: FAILED on its seeds" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
done <"$list"
exit "$status"
