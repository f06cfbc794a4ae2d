#!/usr/bin/env bash
# The launcher's cost: one extra execve in front of the engine. Goal: the launcher's
# time at most 1.2 times the engine's.
set -euo pipefail
cd "$(dirname "$0")/.."
bench/build_release.sh >/dev/null
source tests/e2e/own_home.sh
own_home "$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT
hyperfine -N --warmup 20 'build-release/bin/orvanel ping' 'build-release/bin/orvanel-engine ping'
