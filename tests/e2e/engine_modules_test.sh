#!/usr/bin/env bash
# The engine's start-up linkage: the desktop toolkit, network and keyring libraries are not
# linked into the program but come from modules beside it, libcrypto, ICU and libpng (with
# its zlib) are loaded at their first use (a ping maps none of them), and a program whose modules are missing answers each operation that needs one with
# the reason instead of failing to start.
set -uo pipefail
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"
source "$(dirname "$0")/own_home.sh"

OUT=$(scratch)
own_home "$OUT/home"
mkdir -p "$HOME"
export ORVANEL_USAGE_CACHE=$OUT/usage/cache.json ORVANEL_USAGE_OFFLINE=1
export http_proxy=http://127.0.0.1:9 HTTP_PROXY=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 \
  ALL_PROXY=http://127.0.0.1:9

needed=$(readelf -d "$E" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
for library in libX11 libXtst libXrandr libatspi libgio libglib libgobject libdbus libcurl libssl libcrypto \
  libgnutls libsecret libgssapi_krb5 libldap libtesseract libcairo libicuuc libicui18n libicudata \
  libpng16 libz; do
  check "the engine does not link $library" "$(grep -c "\b$library\." <<<"$needed")" 0
done

ping_maps=$(mapped_by "$E" ping)
check "ping maps no ICU library" "$(grep -c 'libicu' <<<"$ping_maps")" 0
check "ping maps no libcrypto" "$(grep -c 'libcrypto' <<<"$ping_maps")" 0
check "ping maps no libpng" "$(grep -c 'libpng' <<<"$ping_maps")" 0
check "ping maps no zlib" "$(grep -c 'libz\.' <<<"$ping_maps")" 0
# Folding a search term binds ICU at that first call.
export ORVANEL_KNOWLEDGE_HOME=$OUT/knowledge
run remember "$E" memory remember note "Café au lait"
check "remember status" "$status" 0
search_maps=$(mapped_by "$E" memory entries search "CAFÉ")
check "a search of non-ASCII text maps ICU" "$(grep -c 'libicuuc' <<<"$search_maps")" 1
run search "$E" memory entries search "CAFÉ"
check_jq "the search folds case through ICU on demand" "$(cat "$OUT/search.out")" \
  '.count==1 and .entries[0].title=="Café au lait"'

# Reading a PNG and writing one bind libpng at that first call: a capture of a simulated
# screen drawn over a PNG picture decodes the picture and encodes the capture.
convert -size 40x20 xc:'#ff0000' -fill '#0000ff' -draw 'rectangle 0,0 9,9' "$OUT/screen.png"
jq --arg png "$OUT/screen.png" '.framebuffer = {"background": "#ffffff", "png": $png}' \
  "$SOURCE/tests/fixtures/desktop/editor.json" >"$OUT/scene.json"
capture_maps=$(ORVANEL_DESKTOP=sim:$OUT/scene.json mapped_by "$E" capture --region 0,0,40,20)
check "a capture maps libpng" "$(grep -c 'libpng16' <<<"$capture_maps")" 1
run capture env ORVANEL_DESKTOP=sim:$OUT/scene.json "$E" capture --region 0,0,40,20
check "capture status" "$status" 0
jq -r .base64 "$OUT/capture.out" | base64 -d >"$OUT/capture.png"
check "the capture is the picture's corner, blue beside red" \
  "$(convert "$OUT/capture.png" -format '%[pixel:p{0,0}] %[pixel:p{30,15}]' info:)" \
  "srgba(0,0,255,1) srgba(255,0,0,1)"

lib=$(dirname "$E")/../lib
for module in liborvanel_x11_desktop.so liborvanel_curl_transfer.so liborvanel_secret_service.so \
  liborvanel_imaging.so; do
  check "$module lies beside the programs" "$(test -f "$lib/$module" && echo present)" present
done

# The engine in a folder without the lib folder beside it.
mkdir -p "$OUT/alone/bin"
cp "$E" "$OUT/alone/bin/orvanel-engine"
A=$OUT/alone/bin/orvanel-engine

run usage "$A" usage totals --json --offline
check "usage needs no module" "$status" 0
check_jq "usage answers" "$(cat "$OUT/usage.out")" '.coverage.discovered_files==0'

run fetch "$A" fetch fetch http://127.0.0.1:9/a.txt
check "fetch without its module status" "$status" 2
check_jq "fetch without its module error" "$(cat "$OUT/fetch.err")" \
  '.error.code=="fetch_failed" and (.error.message|startswith("the libcurl module could not be loaded: "))'

run vault "$A" vault list
check "vault without its module status" "$status" 2
check_jq "vault without its module error" "$(cat "$OUT/vault.err")" \
  '.error.code=="keychain_failed" and (.error.message|startswith("the Secret Service module could not be loaded: "))'

run x11 env ORVANEL_DESKTOP=x11 DISPLAY=:4093 "$A" frontmost
check "x11 without its module status" "$status" 1
check_jq "x11 without its module error" "$(cat "$OUT/x11.out" "$OUT/x11.err")" \
  '.error.code=="desktop_backend_invalid" and (.error.message|contains("ORVANEL_DESKTOP is x11 but the X11 desktop module could not be loaded: "))'

# Beside its modules the same program reaches the real backend, which names the display.
run x11_present env ORVANEL_DESKTOP=x11 DISPLAY=:4093 "$E" frontmost
check_jq "x11 with its module error" "$(cat "$OUT/x11_present.out" "$OUT/x11_present.err")" \
  '.error.code=="desktop_backend_invalid" and (.error.message|contains("cannot open X display :4093"))'

verdict
