#!/usr/bin/env bash
# The app's web pages in headless chromium (tests/pages/pages_test.mjs): each posts "ready",
# renders from minimal states, posts every message of its catalogue from a user action with
# exactly its fields, and keeps markup in every text field as text.
set -euo pipefail
repo=${ORVANEL_SOURCE_DIR:?}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
source "$repo/tests/e2e/own_home.sh"
own_home "$T/home"
export XDG_CONFIG_HOME=$T/home/.config XDG_CACHE_HOME=$T/home/.cache
# The driver, pinned by tests/pages/package-lock.json, from npm's cache in the build folder.
build=$(cd "$(dirname "${ORVANEL_PROBE:?}")/.." && pwd)
export npm_config_cache=$build/pages-npm-cache npm_config_update_notifier=false
npm ci --prefix "$repo/tests/pages" --silent --no-audit --no-fund >/dev/null
node "$repo/tests/pages/pages_test.mjs" "$repo/app/resources/web"
