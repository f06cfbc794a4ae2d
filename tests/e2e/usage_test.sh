#!/bin/bash
# End-to-end checks of the usage namespace: the built engine over generated Codex session
# logs, its private cache, the text table, the knowledge database read-only, and real curl
# against the test pricing peer (no other network: the proxy variables lead nowhere).
source "$(dirname "$0")/e2e_lib.sh"

T=$(scratch)
export HOME=$T/home XDG_DATA_HOME=$T/home/.local/share XDG_STATE_HOME=$T/home/.local/state \
  XDG_CONFIG_HOME=$T/home/.config XDG_CACHE_HOME=$T/home/.cache XDG_RUNTIME_DIR=$T/home/.run \
  ORVANEL_CODEX_SESSIONS_ROOT=$T/codex/sessions ORVANEL_USAGE_CACHE=$T/u/c.json \
  ORVANEL_KNOWLEDGE_HOME=$T/k https_proxy=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 \
  no_proxy=127.0.0.1
unset ORVANEL_TEST_MODE ORVANEL_TEST_PRICING_URL ORVANEL_USAGE_OFFLINE ORVANEL_USAGE_SCAN_MAX_BYTES \
  ORVANEL_USAGE_DISCOVERY_MAX_MILLISECONDS ORVANEL_USAGE_DISCOVERY_MAX_ENTRIES \
  ORVANEL_USAGE_DISCOVERY_MAX_DEPTH ORVANEL_USAGE_DISCOVERY_MAX_BYTES CURL_CA_BUNDLE
mkdir -p "$HOME"
BUILD_SOURCE="https://developers.openai.com/api/docs/pricing.md"
TU1='{"input_tokens":2000,"cached_input_tokens":800,"cache_write_input_tokens":0,"output_tokens":350,"reasoning_output_tokens":100,"total_tokens":2350}'

# run NAME COMMAND...: status, standard output and standard error into $T/NAME.*
run() {
  local name=$1
  shift
  "$@" >"$T/$name.out" 2>"$T/$name.err"
  status=$?
}
out() { printf '%s' "$(<"$T/$1.out")"; }

# expect_error NAME CODE MESSAGE: exit 2, nothing on standard output, the five-key envelope.
expect_error() {
  check "$1 status" "$status" "2"
  check "$1 stdout" "$(out "$1")" ""
  check_jq "$1 envelope" "$(<"$T/$1.err")" \
    "keys==[\"error\",\"ok\",\"protocol\",\"remote\",\"source_owned\"] and .ok==false and .error.code==\"$2\" and (.error.message|startswith(\"$3\"))"
}

# The reference session: two turns, 1,604 bytes.
F1=$ORVANEL_CODEX_SESSIONS_ROOT/2025/06/01/rollout-2025-06-01T10-00-00-s-a.jsonl
mkdir -p "$(dirname "$F1")"
cat >"$F1" <<'LOG'
{"timestamp":"2025-06-01T10:00:00.000Z","type":"session_meta","payload":{"id":"s-a","timestamp":"2025-06-01T10:00:00.000Z","cwd":"/home/user/project","originator":"codex_cli_rs","cli_version":"0.50.0"}}
{"timestamp":"2025-06-01T10:00:01.000Z","type":"turn_context","payload":{"cwd":"/home/user/project","model":"gpt-5.6-sol","effort":"medium","service_tier":"default"}}
{"timestamp":"2025-06-01T10:04:00.000Z","type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"Here is the plan."}]}}
{"timestamp":"2025-06-01T10:05:00.000Z","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":1200,"cached_input_tokens":200,"output_tokens":300,"reasoning_output_tokens":100,"total_tokens":1500},"last_token_usage":{"input_tokens":1200,"cached_input_tokens":200,"output_tokens":300,"reasoning_output_tokens":100,"total_tokens":1500},"model_context_window":272000},"rate_limits":{"primary":{"used_percent":12.5,"window_minutes":300}}}}
{"timestamp":"2025-06-01T11:29:00.000Z","type":"event_msg","payload":{"type":"agent_message","message":"Done."}}
{"timestamp":"2025-06-01T11:30:00.000Z","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":2000,"cached_input_tokens":800,"output_tokens":350,"reasoning_output_tokens":100,"total_tokens":2350},"last_token_usage":{"input_tokens":800,"cached_input_tokens":600,"output_tokens":50,"reasoning_output_tokens":0,"total_tokens":850},"model_context_window":272000},"rate_limits":{"primary":{"used_percent":40.5,"window_minutes":300}}}}
LOG
check "F1 size" "$(stat -c %s "$F1")" "1604"

# 1. Commands, tried as a new user would.
run help "$E" usage
check "help status" "$status" "0"
check "help text" "$(out help)" "$(printf 'Orvanel usage\n\nCommands: totals, rate-limits, daily, hourly, monthly, sessions, models, health, version, prices [--json | --table] (tables in terminals; JSON in pipes; current API cost estimates)')"
for words in "weekly totals" "--offline totals" "--table totals"; do
  run bad "$E" usage $words
  expect_error bad source_owned_command_unimplemented "Orvanel usage supports totals, rate-limits, daily, hourly, monthly, sessions, models, health, and version"
done

# 2. No logs.
(
  export ORVANEL_CODEX_SESSIONS_ROOT=$T/none ORVANEL_USAGE_CACHE=$T/u0/c.json
  run none "$E" usage totals --json --offline
  check "none status" "$status" "0"
  check_jq "none answer" "$(out none)" "
    .component==\"usage\" and .provider==\"codex\" and .source==\"native_codex_jsonl_last_token_usage\"
    and .aggregation==\"deduplicated_native_usage_events\" and .period_timezone==\"UTC\"
    and .cache==\"$T/u0/c.json\" and .source_root==\"$T/none\"
    and ([.token_usage[]]|all(.==0)) and (.token_usage|length)==6
    and (.coverage|length)==28 and .coverage.discovered_files==0 and .coverage.complete==true
    and .cost=={\"supported\":false,\"currency\":null,\"amount\":null,\"reason\":\"Native transcripts do not contain authoritative billing rates or charged cost\"}
    and (has(\"cost_buckets\")|not) and .pricing.status==\"offline: prices unavailable\"
    and .pricing.model_rate_count==0 and .pricing.fetched_at==null and .pricing.source==\"$BUILD_SOURCE\"
    and .model_rows==[]"
  check "none modes" "$(stat -c %a "$T/u0" "$T/u0/c.json" "$T/u0/c.json.lock" | tr '\n' ' ')" "700 600 600 "
  check "none lock empty" "$(stat -c %s "$T/u0/c.json.lock")" "0"
  check "none cache" "$(<"$T/u0/c.json")" '{"files":{},"schema":"orvanel.usage-cache.v8"}'
  run none_daily "$E" usage daily --json --offline
  check_jq "none daily" "$(out none_daily)" '.rows==[]'
  run none_health "$E" usage health --json --offline
  check_jq "none health" "$(out none_health)" '.available==false and .latest_rate_limit_observed_at==null and ([.token_usage[]]|all(.==0)) and (has("pricing")|not)'
  run none_limits "$E" usage rate-limits --json --offline
  check_jq "none rate limits" "$(out none_limits)" '.observed_at==null and .rate_limits==null'
  exit "$failures"
) || failures=$((failures + $?))

# 3. Totals, cached input counted once.
run totals "$E" usage totals --json --offline
check "totals status" "$status" "0"
check_jq "totals" "$(out totals)" "
  .token_usage==$TU1 and .coverage.token_events==2 and .coverage.complete==true
  and .coverage.discovered_files==1 and .coverage.complete_files==1 and .coverage.pending_files==0
  and .coverage.invalid_json_lines==0 and .coverage.duplicate_events_skipped==0
  and .coverage.totals_authoritative_for_all_discovered_files==true
  and .estimated_usd==null and .unpriced_tokens==2350 and .pricing.unknown_models==[\"gpt-5.6-sol\"]
  and (.model_rows|length)==1 and .model_rows[0].period==\"Total\" and .model_rows[0].provider==\"codex\"
  and .model_rows[0].model==\"gpt-5.6-sol\" and .model_rows[0].provider_label==\"Codex Sol\"
  and .model_rows[0].token_usage==$TU1 and .model_rows[0].estimated_usd==null
  and .model_rows[0].noncached_input_usd==null and .model_rows[0].without_cache_usd==null
  and .model_rows[0].unpriced_tokens==2350"

# 4. Periods, rate limits, version, health.
run daily "$E" usage daily --json --offline
check_jq "daily" "$(out daily)" ".rows==[{\"period\":\"2025-06-01\",\"token_usage\":$TU1,\"estimated_usd\":null,\"unpriced_tokens\":2350}]"
run hourly "$E" usage hourly --json --offline
check_jq "hourly" "$(out hourly)" '[.rows[].period]==["2025-06-01T10","2025-06-01T11"] and .rows[0].token_usage.input_tokens==1200 and .rows[0].token_usage.cached_input_tokens==200 and .rows[0].token_usage.output_tokens==300 and .rows[0].token_usage.reasoning_output_tokens==100 and .rows[1].token_usage.input_tokens==800 and .rows[1].token_usage.cached_input_tokens==600 and .rows[1].token_usage.output_tokens==50'
run monthly "$E" usage monthly --offline
check_jq "monthly in a pipe is JSON" "$(out monthly)" '[.rows[].period]==["2025-06"]'
run limits "$E" usage rate-limits --json --offline
check_jq "rate limits" "$(out limits)" '.observed_at=="2025-06-01T11:30:00.000Z" and .rate_limits=={"primary":{"used_percent":40.5,"window_minutes":300}} and (has("pricing")|not) and (has("cost_buckets")|not)'
run version "$E" usage version --json --offline
check_jq "version" "$(out version)" '.cache_schema=="orvanel.usage-cache.v8" and .accounting_version==3 and (.coverage|length)==28'
for setting in "ORVANEL_USAGE_DISCOVERY_MAX_DEPTH=20 discovery_depth_budget 20" \
  "ORVANEL_USAGE_DISCOVERY_MAX_DEPTH=200 discovery_depth_budget 64" \
  "ORVANEL_USAGE_SCAN_MAX_BYTES=100 scan_byte_budget 4096"; do
  set -- $setting
  run limit env "$1" "$E" usage version --json --offline
  check_jq "limit $1" "$(out limit)" ".coverage.$2==$3"
done
run health "$E" usage health --json --offline
check_jq "health" "$(out health)" ".available==true and .latest_rate_limit_observed_at==\"2025-06-01T11:30:00.000Z\" and .token_usage==$TU1"

# 5. The table.
RULE=$(printf '─%.0s' $(seq 87))
EXPECTED_TABLE="Orvanel · daily · Codex · UTC

Complete · 1/1 files · 0 repeated snapshots skipped

$RULE
PERIOD      PROVIDER   INPUT  CACHED*  OUTPUT  TOTAL  EST. USD  NONCACHED USD  UNPRICED
$RULE
2025-06-01  Codex Sol  2,000      800     350  2,350         —              —     2,350
$RULE
SUM         All shown  2,000      800     350  2,350         —              —     2,350
$RULE

* Cached tokens are included in input. NONCACHED USD is total estimated cost with caching disabled: all input at the uncached rate, plus output. SUM covers shown rows; costs exclude unpriced tokens.
Prices: offline: prices unavailable · not fetched
Current API equivalent estimate, not a bill. Missing tier assumes standard; context threshold 272000 input tokens. Historical rates, regional uplifts and tool charges excluded.
Source: $BUILD_SOURCE"
run table "$E" usage daily --offline --table
check "table" "$(out table)" "$EXPECTED_TABLE"
check "table ends with one line feed" "$(tail -c 2 "$T/table.out" | od -An -c | tr -d ' ')" 'd\n'
# At a terminal (a pseudo-terminal) without --table.
/usr/bin/python3 - "$E" >"$T/pty.out" <<'PY'
import os, pty, sys
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1], "usage", "daily", "--offline"])
data = b""
while True:
    try:
        piece = os.read(fd, 65536)
    except OSError:
        break
    if not piece:
        break
    data += piece
os.waitpid(pid, 0)
sys.stdout.write(data.decode().replace("\r\n", "\n"))
PY
check "table at a terminal" "$(<"$T/pty.out")" "$EXPECTED_TABLE"
run health_table "$E" usage health --offline --table
check_jq "health with --table is JSON" "$(out health_table)" '.operation=="health"'
run json_table "$E" usage totals --offline --json --table
check_jq "--json wins over --table" "$(out json_table)" '.operation=="totals"'

# 6.-8. Live prices from the test pricing peer, through the system's curl.
openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$T/key.pem" -out "$T/cert.pem" -days 2 2>/dev/null
background /usr/bin/python3 "$SOURCE/tests/peers/pricing_server.py" "$T/cert.pem" "$T/key.pem" "$T/port"
wait_until "the pricing peer" test -s "$T/port"
P=$(<"$T/port")
URL=https://127.0.0.1:$P/api/docs/pricing.md
live() { ORVANEL_TEST_MODE=1 ORVANEL_TEST_PRICING_URL=$1 CURL_CA_BUNDLE=$T/cert.pem "${@:2}"; }
run live live "$URL" "$E" usage totals --json
check_jq "live totals" "$(out live)" "
  .pricing.status==\"live\" and .pricing.source==\"$URL\"
  and (.pricing.fetched_at|test(\"^\\\\d{4}-\\\\d\\\\d-\\\\d\\\\dT\\\\d\\\\d:\\\\d\\\\d:\\\\d\\\\dZ$\"))
  and .pricing.currency==\"USD\"
  and .pricing.basis==\"Current API equivalent estimate, not a bill. Missing tier assumes standard; context threshold 272000 input tokens. Historical rates, regional uplifts and tool charges excluded.\"
  and .pricing.model_rate_count==5 and .pricing.unknown_models==[] and .unpriced_tokens==0
  and ((.estimated_usd-0.0051)|fabs)<1e-12 and ((.model_rows[0].estimated_usd-0.0051)|fabs)<1e-12
  and ((.model_rows[0].noncached_input_usd-0.0015)|fabs)<1e-12
  and ((.model_rows[0].without_cache_usd-0.006)|fabs)<1e-12"
run live_daily live "$URL" "$E" usage daily --json
check_jq "live daily" "$(out live_daily)" '((.rows[0].estimated_usd-0.0051)|fabs)<1e-12 and .rows[0].unpriced_tokens==0'
run live_prices live "$URL" "$E" usage prices --json
check_jq "live prices" "$(out live_prices)" '.protocol=="orvanel.local-tools.v1" and (has("model_rows")|not) and [.rows[]|[.tier,.model]]==[["batch","gpt-5.6-luna"],["fast","gpt-5.6-sol"],["flex","gpt-5.6-terra"],["standard","gpt-5.6-sol"],["standard","gpt-6-astra"]] and .rows[3].rates_per_million==[1.25,0.125,null,10,2.5,0.25,null,15] and .rows[4].rates_per_million==[5,0.5,6.25,40,null,null,null,null]'
run offline_prices "$E" usage prices --offline --json
check_jq "offline prices" "$(out offline_prices)" '(.pricing.status|startswith("offline")) and .pricing.model_rate_count==0 and .rows==[] and .estimated_usd==null and .unpriced_tokens==0'
run ignored env ORVANEL_TEST_PRICING_URL="$URL" CURL_CA_BUNDLE="$T/cert.pem" "$E" usage totals --json
check_jq "test address ignored outside test mode" "$(out ignored)" ".pricing.source==\"$BUILD_SOURCE\" and (.pricing.status|startswith(\"prices unavailable: \"))"
run nofast live "https://127.0.0.1:$P/no-fast/api/docs/pricing.md" "$E" usage totals --json
check_jq "page without fast section" "$(out nofast)" '(.pricing.status|startswith("prices unavailable: ")) and (.pricing.status|contains("pricing_format_changed")) and (.pricing.status|contains("Official pricing table format changed")) and .pricing.model_rate_count==4 and ((.model_rows[0].estimated_usd-0.0051)|fabs)<1e-12'
run exact live "https://127.0.0.1:$P/exact/api/docs/pricing.md" "$E" usage totals --json
check_jq "page of exactly 1 MiB" "$(out exact)" '.pricing.status=="live"'
run over live "https://127.0.0.1:$P/over/api/docs/pricing.md" "$E" usage totals --json
check_jq "page one byte over" "$(out over)" "(.pricing.status|contains(\"pricing_unavailable\")) and (.pricing.status|contains(\"Official pricing fetch failed\")) and .pricing.model_rate_count==0 and .pricing.fetched_at==null and .estimated_usd==null and .model_rows[0].unpriced_tokens==2350 and .pricing.unknown_models==[\"gpt-5.6-sol\"] and .token_usage==$TU1"
# A 96 MiB chunked body: the engine keeps at most the cap, whatever curl lets through.
# peak COMMAND...: its standard output, then a line with the peak resident size in KiB.
peak() {
  /usr/bin/python3 - "$@" <<'PY'
import resource, subprocess, sys
done = subprocess.run(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
sys.stdout.write(done.stdout.decode() + "\n" + str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
PY
}
chunked_answer=$(live "https://127.0.0.1:$P/chunked/api/docs/pricing.md" peak "$E" usage totals --json)
offline_answer=$(peak "$E" usage totals --json --offline)
check_jq "chunked page" "$(printf '%s' "$chunked_answer" | sed '$d')" "(.pricing.status|contains(\"pricing_unavailable\")) and .token_usage==$TU1"
chunked_peak=$(printf '%s' "$chunked_answer" | tail -n 1)
offline_peak=$(printf '%s' "$offline_answer" | tail -n 1)
check "chunked page peak within 32 MiB of offline" "$((chunked_peak - offline_peak < 32768))" "1"

# 9. Incremental runs.
I=$(scratch)
mkdir -p "$I/sessions/2025/06/01"
cp "$F1" "$I/sessions/2025/06/01/"
G=$I/sessions/2025/06/01/$(basename "$F1")
inc() { ORVANEL_CODEX_SESSIONS_ROOT=$I/sessions ORVANEL_USAGE_CACHE=$I/u/c.json "$E" usage totals --json --offline; }
check_jq "first run" "$(inc)" '.coverage.scanned_bytes==1604'
check_jq "second run" "$(inc)" '.coverage.scanned_bytes==0'
printf '%s\n' '{"timestamp":"2025-06-01T12:00:00.000Z","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":2300,"cached_input_tokens":900,"output_tokens":390,"reasoning_output_tokens":110,"total_tokens":2690},"last_token_usage":{"input_tokens":300,"cached_input_tokens":100,"output_tokens":40,"reasoning_output_tokens":10,"total_tokens":340},"model_context_window":272000}}}' >>"$G"
check_jq "appended turn" "$(inc)" '.coverage.scanned_bytes==403 and .coverage.token_events==3 and .token_usage=={"input_tokens":2300,"cached_input_tokens":900,"cache_write_input_tokens":0,"output_tokens":390,"reasoning_output_tokens":110,"total_tokens":2690}'
{ head -n 1 "$F1"; sed -n 2p "$F1"; printf '%s\n' '{"timestamp":"2025-06-01T13:00:00.000Z","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":70,"output_tokens":7},"last_token_usage":{"input_tokens":70,"output_tokens":7}}}}'; head -c 3000 /dev/zero | tr '\0' ' '; echo; } >"$G.new"
mv "$G.new" "$G"
check_jq "rewritten log" "$(inc)" ".coverage.scanned_bytes==$(stat -c %s "$G") and .token_usage.input_tokens==70"
J=$(scratch)
mkdir -p "$J/sessions"
cp "$F1" "$J/sessions/"
two() { ORVANEL_CODEX_SESSIONS_ROOT=$J/sessions ORVANEL_USAGE_CACHE=$J/u/c.json "$E" usage totals --json --offline >"$1"; }
two "$J/a.json" &
first=$!
two "$J/b.json"
wait "$first"
check_jq "together a" "$(<"$J/a.json")" ".token_usage==$TU1"
check_jq "together b" "$(<"$J/b.json")" ".token_usage==$TU1"
check "together scanned once" "$(( $(jq .coverage.scanned_bytes "$J/a.json") + $(jq .coverage.scanned_bytes "$J/b.json") ))" "1604"

# 10. Archived copies (and the other generated cases).
A=$(scratch)
mkdir -p "$A/home/.codex/sessions/2025/06/04" "$A/home/.codex/archived_sessions"
cp "$F1" "$A/home/.codex/sessions/2025/06/04/"
cp "$F1" "$A/home/.codex/archived_sessions/"
run archived env -u ORVANEL_CODEX_SESSIONS_ROOT HOME="$A/home" ORVANEL_USAGE_CACHE="$A/u/c.json" "$E" usage totals --json --offline
check_jq "archived copy counted once" "$(out archived)" ".token_usage==$TU1 and .coverage.discovered_files==2 and .coverage.complete_files==2 and .coverage.complete==true and .source_root==\"$A/home/.codex/sessions\""
run archived_root env HOME="$A/home" ORVANEL_CODEX_SESSIONS_ROOT="$A/home/.codex/sessions" ORVANEL_USAGE_CACHE="$A/u2/c.json" "$E" usage totals --json --offline
check_jq "archive not searched with a sessions root" "$(out archived_root)" '.coverage.discovered_files==1'
C=$(scratch)
/usr/bin/python3 "$SOURCE/tests/fixtures/codex_usage_fixtures.py" cases "$C/cases"
/usr/bin/python3 "$SOURCE/tests/e2e/usage_cases_check.py" "$E" "$C/cases" "$C/runs" >"$T/cases.log" || {
  failures=$((failures + 1))
  grep -A1 '^FAIL' "$T/cases.log"
}
echo "ok   generated cases: $(grep -c '^ok' "$T/cases.log") checks"

# 11. Cache safety.
S=$(scratch)
safe() { ORVANEL_USAGE_CACHE=$1 "$E" usage totals --json --offline; }
mkdir -p "$S/p" && chmod 700 "$S/p" && safe "$S/p/c.json" >/dev/null && chmod 644 "$S/p/c.json"
run perm safe "$S/p/c.json"
expect_error perm usage_cache_permissions "usage cache must be singly linked, owner-owned, private, and bounded"
mkdir -p "$S/target" && ln -s "$S/target" "$S/c2link"
run link safe "$S/c2link/c.json"
expect_error link usage_cache_permissions "usage cache path contains an unsafe component: $S/c2link is a link: put a real folder in its place"
check "nothing behind the link" "$(ls -A "$S/target")" ""
mkdir -p "$S/open" && chmod 755 "$S/open"
run open safe "$S/open/c.json"
expect_error open usage_cache_permissions "usage cache directory must be owner-owned and private: $S/open is open to its group or others (mode 0755): make it owner-only (chmod 700)"
check "no cache in the open folder" "$(ls -A "$S/open")" ""
mkdir -p "$S/old" && chmod 700 "$S/old"
printf '%s' '{"schema":"orvanel.usage-cache.v4","files":{"x":1}}' >"$S/old/c.json" && chmod 600 "$S/old/c.json"
run old safe "$S/old/c.json"
check "old schema status" "$status" "0"
check_jq "old schema rescanned" "$(out old)" '.coverage.scanned_bytes==1604'
check_jq "old schema rewritten" "$(<"$S/old/c.json")" ".schema==\"orvanel.usage-cache.v8\" and (.files|keys)==[\"$F1\"]"
mkdir -p "$S/bad" && chmod 700 "$S/bad" && printf 'not json' >"$S/bad/c.json" && chmod 600 "$S/bad/c.json"
run bad_cache safe "$S/bad/c.json"
expect_error bad_cache usage_cache_invalid "usage cache JSON is invalid"
check "invalid cache unchanged" "$(<"$S/bad/c.json")" "not json"

# 12. Indexed usage.
run no_db "$E" usage sessions --json
check_jq "no database" "$(out no_db)" ".indexed==false and .rows==[] and .database==\"$T/k/knowledge.sqlite3\" and .cost.supported==false and .cost.reason==\"Native transcripts do not contain authoritative billing rates or charged cost\""
check "knowledge home not created" "$(test -e "$T/k" && echo made)" ""
K=$(scratch)
sqlite3 "$K/knowledge.sqlite3" "CREATE TABLE sessions(provider TEXT NOT NULL); INSERT INTO sessions VALUES('codex'),('claude'),('codex'),('codex'); CREATE TABLE messages(model TEXT NOT NULL DEFAULT '');"
before=$(sha256sum <"$K/knowledge.sqlite3")
run db env ORVANEL_KNOWLEDGE_HOME="$K" "$E" usage sessions --json
check_jq "indexed sessions" "$(out db)" '.indexed==true and .rows==[{"provider":"codex","count":3},{"provider":"claude","count":1}]'
check "database unchanged" "$(sha256sum <"$K/knowledge.sqlite3")" "$before"
check "nothing beside the database" "$(ls -A "$K")" "knowledge.sqlite3"
run relative bash -c "cd '$K/..' && ORVANEL_KNOWLEDGE_HOME=$(basename "$K") '$E' usage sessions --json"
check_jq "relative knowledge home" "$(out relative)" ".indexed==true and .database==\"$K/knowledge.sqlite3\""
X=$(scratch)
printf 'plain text\n' >"$X/knowledge.sqlite3"
run text_db env ORVANEL_KNOWLEDGE_HOME="$X" "$E" usage sessions --json
expect_error text_db usage_query_failed ""

verdict
