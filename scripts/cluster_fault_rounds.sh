#!/usr/bin/env bash
# The fault rounds of three `dovetail serve` processes on one PostgreSQL with
# the full count: a server killed with SIGKILL during uploads and
# registrations ROUNDS times (default 30), then the database restarted under
# load. CTest runs the same tests with 3 rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
DOVETAIL_CLUSTER_ROUNDS="${1:-30}" build/tools/serve_cluster_test \
  --gtest_filter='ServeCluster.AServerKilled*:ServeCluster.ServersOutlive*'
