#!/usr/bin/env bash
# Configures and builds the optimized build in build-release/: the one `./orvanel.sh system`
# builds for people to run, which the benchmarks measure with their own programs beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup
source scripts/build_tree.sh
build_release_tree
