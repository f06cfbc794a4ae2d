#!/usr/bin/env bash
# The one entry for people and CI: installs what is missing, builds, then runs a command.
#   ./orvanel.sh system   build and print the system summary
#   ./orvanel.sh test     build and run the whole test suite
#   ./orvanel.sh build    build only
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup

# Scripts and tests run the system's python3, the one whose modules setup installs, even
# where a per-user version manager's shim comes first on PATH (and spends seconds on every
# start choosing a version).
tools=$PWD/build/system-tools
mkdir -p "$tools"
ln -sfn /usr/bin/python3 "$tools/python3"
export PATH="$tools:$PATH"

if [ ! -f build/build.ninja ]; then
  launcher=()
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANEL_SANITIZE=ON "${launcher[@]}"
fi
# Precompiled headers stay cacheable only with these sloppiness settings.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
# Paths inside the checkout are hashed relative to it, so another clone of the same sources
# (a worktree, CI's fresh clone) reuses what this one compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
cmake --build build

# Sanitizer findings are fatal; leaks are findings. The leak checker must not follow the
# thread-local blocks of libraries loaded later (the imaging module's): this compiler's
# runtime misreads their size when they come from its own heap and crashes at exit. Those
# blocks still count as reachable, being the dynamic loader's own allocations.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1}:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

case "${1:-}" in
  system) exec build/bin/orvanel system ;;
  # The checks that drive real X sessions, sound servers and web views share the machine with
  # the rest of the suite: a test that fails runs once more, and fails the run when it fails again.
  # No test may run longer than ten minutes: a hung one fails instead of holding the run.
  # The run ends with its ten slowest tests, from CTest's own times, and CTest's verdict.
  test)
    status=0
    ctest --test-dir build --output-on-failure -j "$(nproc)" --repeat until-pass:2 --timeout 600 || status=$?
    scripts/slowest-tests build/Testing/Temporary/LastTest.log
    exit "$status" ;;
  build) ;;
  *) echo "usage: ./orvanel.sh system | test | build" >&2; exit 2 ;;
esac
