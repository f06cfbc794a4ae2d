#!/usr/bin/env bash
# The fetch namespace end to end: the built engine against a stand-in web server on
# 127.0.0.1, with proxy variables that point nowhere (none may be used).
set -uo pipefail
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"

OUT=$(scratch)
expect_error() {
  check "$1 status" "$status" 2
  check "$1 stdout" "$(cat "$OUT/$1.out")" ""
  check_jq "$1 error" "$(cat "$OUT/$1.err")" \
    ".ok==false and .error==$(jq -cn --arg c "$2" --arg m "$3" '{code:$c,message:$m}')"
}
expect_ok() {
  check "$1 status" "$status" 0
  check_jq "$1 answer" "$(cat "$OUT/$1.out")" "$2"
}

PORTS=$OUT/ports
background /usr/bin/python3 "$SOURCE/tests/peers/fetch_routes_server.py" "$PORTS"
wait_until "the stand-in web server" test -s "$PORTS" || verdict
read -r P P2 <"$PORTS"
export P P2 T=$OUT
export http_proxy=http://127.0.0.1:9 HTTP_PROXY=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 \
  ALL_PROXY=http://127.0.0.1:9
B=http://127.0.0.1:$P

run plain "$E" fetch fetch "$B/a.txt"
expect_ok plain '.ok and .protocol=="orvanel.local-tools.v1" and .component=="fetch" and .operation=="fetch" and .url==("http://127.0.0.1:"+env.P+"/a.txt") and .content=="hello\n" and .bytes==6 and (has("output")|not)'
for route in a.txt nolen; do
  run "cap_$route" "$E" fetch fetch "$B/$route" --max-bytes 6
  expect_ok "cap_$route" '.content=="hello\n"'
  run "over_$route" "$E" fetch fetch "$B/$route" --max-bytes 5
  expect_error "over_$route" response_too_large "response exceeds --max-bytes"
done
run bad "$E" fetch fetch "$B/bad"
expect_ok bad '.content=="a\ufffdb" and .bytes==3'
run same "$E" fetch fetch "$B/same"
expect_ok same '.content=="hello\n"'
run port "$E" fetch fetch "$B/port"
expect_error port cross_origin_redirect_forbidden "fetch refuses redirects outside the requested origin"
run missing "$E" fetch fetch "$B/missing"
expect_error missing http_status_error "fetch returned HTTP status 404"

mkdir "$OUT/o"
run output "$E" fetch fetch "$B/a.txt" --output "$OUT/o/a.bin"
expect_ok output '.output==(env.T+"/o/a.bin") and (has("content")|not) and .bytes==6'
check "output bytes" "$(od -An -c "$OUT/o/a.bin" | tr -s ' ')" " h e l l o \n"

run ftp "$E" fetch fetch ftp://x
expect_error ftp invalid_url "fetch requires an http or https URL"
run no_host "$E" fetch fetch http:///x
expect_error no_host invalid_url "fetch requires an http or https URL with a host"
run zero "$E" fetch fetch "$B/a.txt" --max-bytes 0
expect_error zero invalid_integer_option "--max-bytes must be between 1 and 25000000"
verdict
