#!/usr/bin/env bash
# Fails when a file includes a folder of a higher layer, or when production
# code includes the test helpers of testing/, or when a top-level folder is
# missing from the layout section of README.md.
#   platform < transfer < core < subsystems < com < tools
# The subsystems may include one another; vault/ (the server) sees only
# platform/; testing/ is for tests, benchmarks, fuzz targets and test data.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

rank() {
  case "$1" in
    platform) echo 0 ;;
    transfer) echo 1 ;;
    vault) echo 1 ;;
    core) echo 2 ;;
    workspace | docprops | queries | checkout | checkin | links | actions) echo 3 ;;
    com) echo 4 ;;
    testing) echo 5 ;;
    tools) echo 6 ;;
    *) echo "" ;;
  esac
}

is_test_code() {
  case "$1" in
    testing/* | */testing/* | */testdata/* | *_test.cc | *_benchmark.cc | *_fuzzer.cc | bench/*) return 0 ;;
    *) return 1 ;;
  esac
}

status=0
while IFS= read -r file; do
  from="${file%%/*}"
  from_rank="$(rank "$from")"
  [ -n "$from_rank" ] || continue
  while IFS= read -r target; do
    to="${target%%/*}"
    to_rank="$(rank "$to")"
    [ -n "$to_rank" ] || continue
    [ "$to" = "$from" ] && continue
    if [ "$to" = testing ]; then
      is_test_code "$file" && continue
      echo "$file: production code includes $target" >&2
      status=1
      continue
    fi
    if [ "$from" = vault ] && [ "$to" != platform ]; then
      echo "$file: the vault server includes $target" >&2
      status=1
    elif [ "$to_rank" -gt "$from_rank" ] && [ "$from" != testing ]; then
      echo "$file: includes $target from a higher layer" >&2
      status=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files -co --exclude-standard -- '*.cc' '*.h')

# Every top-level folder is named in the README's layout section.
layout="$(sed -n '/^## Layout/,/^## /p' README.md)"
while IFS= read -r dir; do
  case "$layout" in
    *"$dir/"*) ;;
    *) echo "README.md: the layout section does not name $dir/" >&2; status=1 ;;
  esac
done < <(git ls-files -co --exclude-standard | sed -n 's|^\([^./][^/]*\)/.*|\1|p' | sort -u)
exit $status
