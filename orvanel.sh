#!/usr/bin/env bash
# The one entry for people and CI: installs what is missing, builds, then runs a command.
#   ./orvanel.sh system   build the optimized programs (build-release/) and print the system summary
#   ./orvanel.sh test     build the sanitized programs and tests (build/) and run the whole suite
#   ./orvanel.sh build    build the sanitized programs and tests (build/) only
# People run the optimized build: the sanitized one is two to four times slower, checks for
# leaks at every exit and ends a program at its first finding, which only a test wants.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup
source scripts/build_tree.sh

case "${1:-}" in
  system)
    build_release_tree
    exec build-release/bin/orvanel system ;;
  test | build) build_test_tree ;;
  *) echo "usage: ./orvanel.sh system | test | build" >&2; exit 2 ;;
esac

# Sanitizer findings are fatal; leaks are findings. The leak checker must not follow the
# thread-local blocks of libraries loaded later (the imaging module's): this compiler's
# runtime misreads their size when they come from its own heap and crashes at exit. Those
# blocks still count as reachable, being the dynamic loader's own allocations.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1}:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

if [ "$1" = test ]; then
  # The checks that drive real X sessions, sound servers and web views share the machine with
  # the rest of the suite: a test that fails runs once more, and fails the run when it fails again.
  # No test may run longer than ten minutes: a hung one fails instead of holding the run.
  # The run ends with its ten slowest tests, from CTest's own times, and CTest's verdict.
  status=0
  ctest --test-dir build --output-on-failure -j "$(nproc)" --repeat until-pass:2 --timeout 600 || status=$?
  scripts/slowest-tests build/Testing/Temporary/LastTest.log
  exit "$status"
fi
