#!/usr/bin/env bash
# Configures and builds the plain Release build the benchmarks measure, in build-release/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup
if [ ! -f build-release/build.ninja ]; then
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANEL_TESTS=OFF
fi
cmake --build build-release
