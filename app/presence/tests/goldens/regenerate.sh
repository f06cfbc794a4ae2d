#!/usr/bin/env bash
# Rewrites the golden images of the pill, the cursor and the thinking card from the current
# renderer. Review the changed pictures before committing them.
#   app/presence/tests/goldens/regenerate.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
ORVANEL_REGENERATE_GOLDENS=1 HOME=$(mktemp -d) "$build/tests/app_presence_tests" --gtest_filter='PresenceGoldens.*'
git -C "$(dirname "$0")" status --short .
