#!/usr/bin/env bash
# Round trips through the local service: 2000 sequential pings to a Release
# orvanel-engine serve, then to a Python thread-per-connection peer. Goal: our median at
# most the peer's.
set -euo pipefail
cd "$(dirname "$0")/.."
bench/build_release.sh >/dev/null
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
source tests/e2e/own_home.sh
own_home "$work/home"
wait_for() { for _ in $(seq 300); do [ -S "$1" ] && return 0; sleep 0.1; done; return 1; }

build-release/bin/orvanel-engine serve --socket "$work/run/engine.sock" 2>/dev/null &
pids+=($!)
/usr/bin/python3 bench/peers/threading_echo_server.py "$work/peer.sock" &
pids+=($!)
wait_for "$work/run/engine.sock"
wait_for "$work/peer.sock"
ours=$(build-release/bench/service_roundtrip_client "$work/run/engine.sock" 2000)
theirs=$(build-release/bench/service_roundtrip_client "$work/peer.sock" 2000)
echo "orvanel-engine serve: $ours"
echo "python peer:          $theirs"
# Each line reads "median_us=M p90_us=P".
awk -v a="${ours#median_us=}" -v b="${theirs#median_us=}" 'BEGIN {
  a += 0; b += 0
  printf "median ratio %.2f (goal <= 1.0): %s\n", a / b, (a <= b ? "met" : "NOT met")
  exit !(a <= b)
}'
