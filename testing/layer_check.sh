#!/usr/bin/env bash
# Checks that the layers point down. Every edge between two top-level
# folders counts: a file's #include "folder/..." and a CMake target's
# target_link_libraries to a target defined in another folder. An edge may
# only go to a folder of a lower rank:
#
#   platform < api < transfer < core < workspace, docprops < queries
#     < checkout, links, actions < checkin < com < vault < tools
#
# so an edge sideways (checkout to links) or up (core to com) fails. vault/
# (the server) sees platform/ only. Production code never includes or links
# the test helpers (testing/, a folder's testing/ or testdata/); tests,
# benchmarks, fuzz targets and their helpers may use any folder. Folders
# without a rank (bench/, examples/, clients/, packaging/, scripts/) hold no
# library of the component and are not checked. Last, every top-level folder
# is named in the layout section of README.md.
set -euo pipefail -o noglob
cd "${1:-$(dirname "$0")/..}"

rank() {
  case "$1" in
    platform) echo 10 ;;
    api) echo 15 ;;
    transfer) echo 20 ;;
    core) echo 30 ;;
    workspace | docprops) echo 40 ;;
    queries) echo 50 ;;
    checkout | links | actions) echo 60 ;;
    checkin) echo 70 ;;
    com) echo 80 ;;
    vault) echo 85 ;;
    tools) echo 90 ;;
    testing) echo 95 ;;
    *) echo "" ;;
  esac
}

is_test_path() {
  case "$1" in
    testing/* | */testing/* | */testdata/* | *_test.cc | *_test.h | *_benchmark.cc | \
      *_fuzzer.cc | bench/* | examples/*) return 0 ;;
    *) return 1 ;;
  esac
}

status=0
fail() {
  echo "$1" >&2
  status=1
}

# check_edge WHERE FROM_FOLDER TO_FOLDER WHAT: one edge of production code,
# reported as "WHERE WHAT: why".
check_edge() {
  local where="$1" from="$2" to="$3" what="$4"
  [ "$from" = "$to" ] && return 0
  local from_rank to_rank
  from_rank="$(rank "$from")"
  to_rank="$(rank "$to")"
  [ -n "$from_rank" ] && [ -n "$to_rank" ] || return 0
  if [ "$to" = testing ]; then
    fail "$where $what: production code uses the test helpers"
  elif [ "$from" = vault ] && [ "$to" != platform ]; then
    fail "$where $what: the vault server sees platform/ only"
  elif [ "$to_rank" -eq "$from_rank" ]; then
    fail "$where $what: $from/ and $to/ have the same rank (a sideways edge)"
  elif [ "$to_rank" -gt "$from_rank" ]; then
    fail "$where $what: $to/ ranks above $from/ (an upward edge)"
  fi
}

# Includes.
while IFS= read -r file; do
  is_test_path "$file" && continue
  from="${file%%/*}"
  while IFS= read -r target; do
    case "$target" in */*) ;; *) continue ;; esac
    to="${target%%/*}"
    if [ "$to" != testing ] && is_test_path "$target"; then to=testing; fi
    check_edge "$file:" "$from" "$to" "includes $target"
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files -co --exclude-standard -- '*.cc' '*.h' '*.cpp' '*.hpp')

# The CMake link graph: each command of each CMakeLists.txt on one line
# ("FOLDER COMMAND ARG..."), comments dropped.
commands="$(git ls-files -co --exclude-standard -- 'CMakeLists.txt' '*/CMakeLists.txt' |
  while IFS= read -r list; do
    folder="${list%%/*}"
    [ "$list" = CMakeLists.txt ] && folder=.
    sed 's/#.*$//' "$list" | awk -v folder="$folder" '
      {
        for (i = 1; i <= length($0); i++) {
          c = substr($0, i, 1)
          if (c == "(") { depth++; if (depth == 1) { text = text " "; continue } }
          if (c == ")") { depth--; if (depth == 0) { print folder " " text; text = ""; continue } }
          text = text c
        }
        text = text " "
      }'
  done | tr -s ' \t' '  ')"

# Targets: "NAME FOLDER KIND", KIND test for tests, benchmarks, fuzz targets
# and programs or libraries made only of test sources, else code.
targets="$(while read -r folder command name args; do
  case "$command" in
    dovetail_test | dovetail_vault_test | dovetail_benchmark | dovetail_fuzzer)
      echo "$name $folder test" ;;
    dovetail_library | add_library | add_executable)
      kind=code
      case "$folder" in testing | bench | examples) kind=test ;; esac
      sources="$(printf '%s\n' $args | grep -E '\.(cc|cpp)$' || true)"
      if [ -n "$sources" ] && ! printf '%s\n' "$sources" |
          while read -r source; do is_test_path "$folder/$source" || exit 1; done; then
        :
      elif [ -n "$sources" ]; then
        kind=test
      fi
      echo "$name $folder $kind" ;;
  esac
done <<<"$commands")"

target_field() {  # target_field NAME COLUMN
  awk -v name="$1" -v column="$2" '$1 == name { print $column; exit }' <<<"$targets"
}

while read -r folder command name args; do
  [ "$command" = target_link_libraries ] || continue
  [ "$(target_field "$name" 3)" = code ] || continue
  from="$(target_field "$name" 2)"
  for library in $args; do
    to="$(target_field "$library" 2)"
    [ -n "$to" ] || continue
    if [ "$(target_field "$library" 3)" = test ]; then to=testing; fi
    check_edge "$folder/CMakeLists.txt:" "$from" "$to" "$name links $library"
  done
done <<<"$commands"

# Every top-level folder is named in the README's layout section.
layout="$(sed -n '/^## Layout/,/^## /p' README.md)"
while IFS= read -r dir; do
  case "$layout" in
    *"$dir/"*) ;;
    *) fail "README.md: the layout section does not name $dir/" ;;
  esac
done < <(git ls-files -co --exclude-standard | sed -n 's|^\([^./][^/]*\)/.*|\1|p' | sort -u)
exit $status
