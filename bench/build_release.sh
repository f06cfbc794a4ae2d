#!/usr/bin/env bash
# Configures and builds the plain Release build the benchmarks measure, in build-release/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANEL_TESTS=OFF -DORVANEL_BENCH=ON "${launcher[@]}" >/dev/null
cmake --build build-release
