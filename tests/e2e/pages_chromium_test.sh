#!/usr/bin/env bash
# The app's web pages in headless chromium (tests/pages/pages_test.mjs): each posts "ready",
# renders from minimal states, posts every message of its catalogue from a user action with
# exactly its fields, and keeps markup in every text field as text.
source "$(dirname "$0")/app_common.sh"
# The driver, pinned by tests/pages/package-lock.json, from npm's cache in the build folder.
build=$(cd "$(dirname "${ORVANEL_PROBE:?}")/.." && pwd)
export npm_config_cache=$build/pages-npm-cache npm_config_update_notifier=false
npm ci --prefix "$SRC/tests/pages" --silent --no-audit --no-fund >/dev/null
node "$SRC/tests/pages/pages_test.mjs" "$SRC/app/resources/web"
