#!/usr/bin/env bash
# Kills writers of the component's files with SIGKILL, ROUNDS times for each
# kind (cache saves, property stores, downloads, check-ins), and checks what
# every kill leaves (testing/crash_rounds.cc says what is checked). The test
# suite runs the same program with 5 rounds. Prints rounds, failures and wall
# time per kind, the failed checks on standard error; exits 1 when any failed.
#   scripts/crash_rounds.sh [ROUNDS (100)] [SEED (1)]
# Needs build/testing/crash_rounds (cmake --build build --target crash_rounds).
set -uo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-100}"
seed="${2:-1}"
program="$PWD/build/testing/crash_rounds"
if [ ! -x "$program" ]; then
  echo "crash_rounds.sh: $program is not built" >&2
  exit 2
fi
status=0
for kind in cache properties download checkin; do
  start=$(date +%s.%N)
  result=$("$program" --rounds "$rounds" --seed "$seed" --only "$kind") || status=1
  end=$(date +%s.%N)
  awk -v kind="$kind" -v result="$result" -v start="$start" -v end="$end" \
    'BEGIN { printf "%-10s %s, %.1f s\n", kind, result, end - start }'
done
exit "$status"
