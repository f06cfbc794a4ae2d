#!/usr/bin/env bash
# The launcher's cost: one extra execve in front of the engine. Goal: the launcher's
# median time at most 1.2 times the engine's.
set -euo pipefail
cd "$(dirname "$0")/.."
bench/build_release.sh >/dev/null
source tests/e2e/own_home.sh
own_home "$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT
hyperfine -N --warmup 20 --export-json "$HOME/launcher.json" 'build-release/bin/orvanel ping' \
  'build-release/bin/orvanel-engine ping'
read -r launcher engine < <(jq -r '[.results[] | .median] | @tsv' "$HOME/launcher.json")
awk -v a="$launcher" -v b="$engine" 'BEGIN {
  ratio = a / b
  printf "orvanel ping median %.2f ms, orvanel-engine ping median %.2f ms, ratio %.2f (goal <= 1.2): %s\n",
    a * 1000, b * 1000, ratio, (ratio <= 1.2 ? "met" : "NOT met")
  exit !(ratio <= 1.2)
}'
