#!/usr/bin/env bash
# The launcher's cost: one extra execve in front of the engine. Goal: the launcher's
# median time at most 1.2 times the engine's. Five rounds of both commands alternate which
# one goes first, so that a load that swings during the run weighs on both alike; the
# medians of the rounds' medians are compared.
set -euo pipefail
cd "$(dirname "$0")/.."
bench/build_release.sh >/dev/null
source tests/e2e/own_home.sh
own_home "$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT
launcher='build-release/bin/orvanel ping'
engine='build-release/bin/orvanel-engine ping'
load() { echo "load $1: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) on $(nproc) cores"; }
load before
: >"$HOME/medians"
for round in 1 2 3 4 5; do
  if [ $((round % 2)) -eq 1 ]; then order=("$launcher" "$engine"); else order=("$engine" "$launcher"); fi
  hyperfine -N --warmup 10 --runs 60 --style none --export-json "$HOME/round.json" "${order[@]}" >/dev/null
  jq -r --arg launcher "$launcher" '.results[] | [(if .command == $launcher then "launcher" else "engine" end), .median] | @tsv' \
    "$HOME/round.json" >>"$HOME/medians"
done
load after
read -r launcher_median engine_median < <(awk '
  function median(list, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && list[j - 1] > list[j]; j--) { t = list[j]; list[j] = list[j - 1]; list[j - 1] = t }
    return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
  }
  $1 == "launcher" { l[++nl] = $2 } $1 == "engine" { e[++ne] = $2 }
  END { print median(l, nl), median(e, ne) }' "$HOME/medians")
awk -v a="$launcher_median" -v b="$engine_median" 'BEGIN {
  ratio = a / b
  printf "orvanel ping median %.2f ms, orvanel-engine ping median %.2f ms (medians of 5 interleaved rounds), ratio %.2f (goal <= 1.2): %s\n",
    a * 1000, b * 1000, ratio, (ratio <= 1.2 ? "met" : "NOT met")
  exit !(ratio <= 1.2)
}'
