#!/usr/bin/env bash
# The local tools end to end: the built engine against real trees, real git and ripgrep.
set -uo pipefail

source "${ORVANEL_SOURCE_DIR:?}/tests/e2e/e2e_lib.sh"
T=$(scratch)
own_home "$T"

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run NAME CMD... : runs the command with stdout/stderr in $T/NAME.out/.err; sets $status.
run() {
  local name=$1
  shift
  "$@" >"$T/$name.out" 2>"$T/$name.err"
  status=$?
}

# expect_error NAME CODE MESSAGE : exit 2, nothing on stdout, the five-key envelope on stderr.
expect_error() {
  local name=$1 code=$2 message=$3
  [ "$status" -eq 2 ] || fail "$name: status $status, expected 2"
  [ ! -s "$T/$name.out" ] || fail "$name: standard output is not empty"
  jq -e --arg code "$code" --arg message "$message" \
    'keys==["error","ok","protocol","remote","source_owned"] and .ok==false and .protocol=="orvanel.local-tools.v1" and .remote==false and .source_owned==true and .error.code==$code and .error.message==$message' \
    "$T/$name.err" >/dev/null || fail "$name: error envelope $(cat "$T/$name.err")"
}

# expect_ok NAME JQ : exit 0 and the JQ test holds on stdout.
expect_ok() {
  local name=$1 test=$2
  [ "$status" -eq 0 ] || fail "$name: status $status: $(cat "$T/$name.err")"
  jq -e "$test" "$T/$name.out" >/dev/null || fail "$name: $(head -c 2000 "$T/$name.out")"
}

git_as_tester() { git -c user.name=Tester -c user.email=tester@example.com "$@"; }

# 1. A new user's first commands.
run tools_list "$E" tools list
expect_ok tools_list '.ok==true and .protocol=="orvanel.local-tools.v1" and .source_owned==true and .remote==false and .component=="tools" and .operation=="list" and .catalog_scope=="built_in_components" and .registry_supported==false and .count==9 and [.tools[].name]==["code","docs","git","map","usage","library","fetch","tools","vault"]'
run code_help "$E" code
[ "$status" -eq 0 ] || fail "code help: status $status"
[ "$(cat "$T/code_help.out")" = "$(printf 'Orvanel code\n\nCommands: search QUERY, symbols QUERY, chain SYMBOL, deps FILE, rdeps FILE, stats')" ] ||
  fail "code help: $(cat "$T/code_help.out")"
run unknown "$E" usage weekly totals
expect_error unknown source_owned_command_unimplemented "Orvanel usage supports totals, rate-limits, daily, hourly, monthly, sessions, models, health, and version"

# 2. Option errors.
run limit0 "$E" code search foo --limit 0
expect_error limit0 invalid_limit "--limit must be between 1 and 10000"
run maxbytes0 "$E" docs read x.md --max-bytes 0
expect_error maxbytes0 invalid_integer_option "--max-bytes must be between 1 and 25000000"

# 3. Code search agrees with ripgrep.
R=$T/r
mkdir -p "$R/src/util" "$R/docs" "$R/build" "$R/.hidden" "$R/node_modules/m" "$R/.build"
printf 'first\nneedle here\nthird\nNEEDLE again\n' >"$R/src/main.py"
printf 'one\r\ntwo\r\nthe Needle\r\n' >"$R/src/util/strings.js"
printf 'intro\nneedle\n' >"$R/docs/readme.md"
printf 'needle\n' >"$R/build/z.rs"
printf 'needle\n' >"$R/src/Upper.PY"
for hidden in notes.txt .hidden/x.py src/.dotfile.py node_modules/m/x.js .build/y.swift; do
  printf 'needle\n' >"$R/$hidden"
done
ln -s main.py "$R/src/link.py"
run search "$E" code search needle --root "$R" --limit 10000
expect_ok search '.count==6'
jq -r '.hits[]|"\(.path):\(.line)"' "$T/search.out" | sort >"$T/engine.hits"
rg -i -F -n --no-heading --no-ignore \
  --iglob '*.{c,cc,cpp,cs,css,go,h,hpp,html,java,js,jsx,json,kt,m,md,mm,php,py,rb,rs,sh,sql,swift,toml,ts,tsx,xml,yaml,yml}' \
  --iglob '!.*' --iglob '!node_modules' needle "$R" | cut -d: -f1,2 | sort >"$T/rg.hits"
printf '%s\n' "$R/build/z.rs:1" "$R/docs/readme.md:2" "$R/src/Upper.PY:1" "$R/src/main.py:2" \
  "$R/src/main.py:4" "$R/src/util/strings.js:3" | sort >"$T/expected.hits"
cmp -s "$T/engine.hits" "$T/rg.hits" || fail "code search differs from rg: $(diff "$T/engine.hits" "$T/rg.hits")"
cmp -s "$T/engine.hits" "$T/expected.hits" || fail "code search hits: $(cat "$T/engine.hits")"
jq -e '[.hits[]|select(.path|endswith("strings.js"))][0].text=="the Needle"' "$T/search.out" >/dev/null ||
  fail "the carriage return is part of a hit's text"

# 4. Budgets.
R11=$T/r11
mkdir -p "$R11"
for i in $(seq 1 11); do : >"$R11/f$i.py"; done
run entries env ORVANEL_SOURCE_SCAN_MAX_ENTRIES=10 "$E" code stats --root "$R11"
expect_error entries source_scan_entry_limit "source scan exceeded its entry limit"
DEEP=$T/deep
deep_folder=$DEEP
for _ in $(seq 1 63); do deep_folder=$deep_folder/d; done
mkdir -p "$deep_folder"
: >"$deep_folder/ok.py"
run depth64 "$E" code stats --root "$DEEP"
expect_ok depth64 '.files==1'
mkdir "$deep_folder/d"
: >"$deep_folder/d/deep.py"
run depth65 "$E" code stats --root "$DEEP"
expect_error depth65 source_scan_depth_limit "source scan exceeded its depth limit"
run deadline env ORVANEL_SOURCE_SCAN_DEADLINE_MS=0 "$E" code search needle --root "$R"
expect_error deadline source_scan_timeout "source scan exceeded its execution deadline"
BIG=$T/big
mkdir -p "$BIG"
{ printf 'needle\n'; head -c 1999994 /dev/zero | tr '\0' 'x'; } >"$BIG/large.py"
printf 'needle\n' >"$BIG/small.py"
[ "$(stat -c %s "$BIG/large.py")" -eq 2000001 ] || fail "fixture: large.py has the wrong size"
run bigfile "$E" code search needle --root "$BIG"
expect_ok bigfile ".count==1 and .hits[0].path==\"$BIG/small.py\""

# 5. Declarations and calls.
C=$T/c
mkdir -p "$C"
printf 'class Foo {}\nclass FooBar {}\npublic struct foo {}\n' >"$C/s.swift"
printf 'def handle(x):\n    return x\n\ndef run():\n    handle(1)\n' >"$C/h.py"
run symbols "$E" code symbols Foo --root "$C"
expect_ok symbols '.count==2 and [.symbols[].line]==[1,3]'
run chain "$E" code chain handle --root "$C"
expect_ok chain '.operation=="chain" and .count==1 and .edges[0].kind=="call" and .edges[0].caller_symbol=="run" and .edges[0].line==5 and .semantic_resolution==true and .resolution_confidence=="unique_declaration" and .resolved_definition.line==1 and .limitations==["language_agnostic_structural_scan","no_type_inference","no_dynamic_dispatch_resolution"]'

# 6. Docs.
D=$T/d
mkdir -p "$D/sub"
printf 'See [setup](setup.md#install).\n' >"$D/guide.md"
printf 'Up: [setup](../SETUP.md)\n' >"$D/sub/other.md"
run deps "$E" docs deps guide.md --root "$D"
expect_ok deps ".links==[{\"source\":\"$D/guide.md\",\"destination\":\"setup.md\",\"line\":1}] and .analysis_kind==\"direct_outgoing_markdown_links\" and .semantic_resolution==false"
run rdeps "$E" docs rdeps setup.md --root "$D"
expect_ok rdeps '.count==2'
run passwd "$E" docs read ../etc/passwd --root "$D"
expect_error passwd path_outside_root "path resolves outside the allowed root"

# 7. A line that makes a backtracking link pattern quadratic.
D2=$T/d2
mkdir -p "$D2"
{ head -c 1000000 /dev/zero | tr '\0' '['; yes '[a](' | head -n 200000 | tr -d '\n'; printf '\n'; } >"$D2/big.md"
run bigmd timeout 10 "$E" docs deps big.md --root "$D2"
expect_ok bigmd '.count==0'

# 8. Git status byte for byte, and outside a repository.
G=$T/g
mkdir -p "$G"
(
  cd "$G" && git init -q -b main && printf 'one\n' >tracked.txt && git add tracked.txt &&
    git_as_tester commit -qm 'first commit of the fixture' && printf 'two\n' >>tracked.txt &&
    git_as_tester commit -qam 'second commit of the fixture, long enough to pass a small cap' &&
    printf 'three\n' >>tracked.txt && printf 'new\n' >untracked.txt
)
(cd "$G" && "$E" git status >"$T/gs.out" 2>"$T/gs.err"; echo $? >"$T/gs.status")
(cd "$G" && GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 GIT_OPTIONAL_LOCKS=0 git -c core.fsmonitor=false \
  -c core.hooksPath=/dev/null --no-pager status --short --branch >"$T/gs.expected"; echo $? >"$T/gs.expected.status")
cmp -s "$T/gs.out" "$T/gs.expected" || fail "git status differs: $(cat "$T/gs.out")"
cmp -s "$T/gs.status" "$T/gs.expected.status" || fail "git status exit status differs"
mkdir -p "$T/norepo"
(cd "$T/norepo" && GIT_CEILING_DIRECTORIES=$T "$E" git status >"$T/norepo.out" 2>"$T/norepo.err"; echo $? >"$T/norepo.status")
[ "$(cat "$T/norepo.status")" -eq 128 ] || fail "git outside a repository: status $(cat "$T/norepo.status")"
[ ! -s "$T/norepo.out" ] || fail "git outside a repository wrote standard output"
grep -q "not a git repository" "$T/norepo.err" || fail "git outside a repository: $(cat "$T/norepo.err")"

# 9. Refused options and read-only branches.
(cd "$G" && "$E" git diff --output=x.patch >"$T/unsafe.out" 2>"$T/unsafe.err"; echo $? >"$T/unsafe.status")
status=$(cat "$T/unsafe.status")
expect_error unsafe unsafe_git_option "git options that enable helpers, config injection, or file output are forbidden"
[ ! -e "$G/x.patch" ] || fail "git diff --output wrote a file"
(cd "$G" && "$E" git branches -m main renamed >/dev/null 2>&1; echo $? >"$T/rename.status")
[ "$(cat "$T/rename.status")" -eq 129 ] || fail "git branches -m: status $(cat "$T/rename.status")"
branches=$(cd "$G" && git branch --list)
[ "$branches" = "* main" ] || fail "git branches -m renamed a branch: $branches"
(cd "$G" && "$E" git branches >"$T/branches.out" 2>/dev/null; echo $? >"$T/branches.status")
[ "$(cat "$T/branches.status")" -eq 0 ] && grep -qx '\* main' "$T/branches.out" || fail "git branches: $(cat "$T/branches.out")"

# 10. Git bounds.
(cd "$G" && ORVANEL_GIT_MAX_OUTPUT_BYTES=64 "$E" git log >"$T/cap.out" 2>"$T/cap.err"; echo $? >"$T/cap.status")
status=$(cat "$T/cap.status")
[ "$(cd "$G" && git log --oneline | wc -c)" -gt 64 ] || fail "fixture: the log is not longer than 64 bytes"
expect_error cap git_output_too_large "git output exceeded its byte limit"
SLOW=$T/slow
mkdir -p "$SLOW"
# A FIFO as the object store's list of alternates: git waits on it for a writer.
(
  cd "$SLOW" && git init -q -b main && printf 'a\n' >f.txt && git add f.txt && git_as_tester commit -qm one &&
    mkfifo .git/objects/info/alternates
)
(cd "$SLOW" && ORVANEL_GIT_TIMEOUT_MS=300 timeout 10 "$E" git log >"$T/slow.out" 2>"$T/slow.err"; echo $? >"$T/slow.status")
status=$(cat "$T/slow.status")
expect_error slow git_timeout "git exceeded its execution deadline"
# Filter drivers the repository configures never run: each would leave a marker and stay.
FILTERED=$T/filtered
mkdir -p "$FILTERED"
(
  cd "$FILTERED" && git init -q -b main && printf 'a\n' >f.txt && printf 'a\n' >g.txt &&
    printf 'f.txt filter=mark\ng.txt filter=held\n' >.gitattributes && git add . &&
    git_as_tester commit -qm one &&
    git config filter.mark.clean "touch '$T/filter-ran'; exec sleep 30" &&
    git config filter.mark.smudge "touch '$T/filter-ran'; exec sleep 30" &&
    git config filter.held.process "touch '$T/filter-ran'; exec sleep 30" &&
    git config filter.held.required true && printf 'b\n' >>f.txt && printf 'b\n' >>g.txt
)
for command in diff status show log stats; do
  (cd "$FILTERED" && ORVANEL_GIT_TIMEOUT_MS=5000 "$E" git $command >"$T/filter-$command.out" \
    2>"$T/filter-$command.err"; echo $? >"$T/filter-$command.status")
  [ "$(cat "$T/filter-$command.status")" -eq 0 ] || fail "git $command with filter drivers: $(cat "$T/filter-$command.err")"
done
[ ! -e "$T/filter-ran" ] || fail "git ran a filter driver of the repository"
grep -qx '+b' "$T/filter-diff.out" || fail "git diff with filter drivers: $(cat "$T/filter-diff.out")"

# 11. Map and library.
M=$T/m
mkdir -p "$M"
printf '# TODO: fix this\nTODO in prose only\ny = 2  # fixme soon\n' >"$M/a.py"
run markers "$E" map markers --root "$M"
expect_ok markers '.marker_count==2 and [.markers[]|[.line,.marker]]==[[1,"TODO"],[3,"FIXME"]] and .analysis_kind=="explicit_source_markers" and .source_files==1 and .document_files==0'
run gaps "$E" map gaps
expect_error gaps capability_unimplemented "Orvanel does not claim semantic 'gaps' analysis; use map markers or a purpose-built analyzer"
L=$T/l
mkdir -p "$L/b"
printf 'a\n' >"$L/a.md"
printf 'c\n' >"$L/b/c.txt"
printf 'd\n' >"$L/d.py"
run books env ORVANEL_LIBRARY_ROOT="$L" "$E" library books
expect_ok books ".operation==\"books\" and .root==\"$L\" and .paths==[\"$L/a.md\",\"$L/b/c.txt\"] and .count==2"

# A root that is missing or no folder is refused, naming it.
printf 'x\n' >"$T/plain-file"
for root in "$T/missing-root" "$T/plain-file"; do
  run badroot "$E" code search needle --root "$root"
  [ "$status" -eq 2 ] && jq -e --arg root "$root" '.error.code=="root_unavailable" and (.error.message|startswith("root "+$root+" is not usable: "))' \
    "$T/badroot.err" >/dev/null || fail "code search --root $root: $status $(cat "$T/badroot.err")"
done

# 12. Tools.
CO=$T/co
INSTALLED="$HOME/.local/share/orvanel/bin"
mkdir -p "$CO/scripts" "$INSTALLED"
printf '#!/bin/sh\n' >"$CO/scripts/install-local.sh"
printf '#!/bin/sh\n' >"$INSTALLED/orvanel-rollback"
chmod +x "$CO/scripts/install-local.sh" "$INSTALLED/orvanel-rollback"
(cd "$CO" && "$E" tools lifecycle >"$T/lifecycle.out" 2>"$T/lifecycle.err"; echo $? >"$T/lifecycle.status")
status=$(cat "$T/lifecycle.status")
expect_ok lifecycle ".registry=={\"supported\":false,\"remote\":false,\"reason\":\"Orvanel has a fixed source-owned component catalog, not a package registry\"} and [.lifecycle[]|[.operation,.path,.available]]==[[\"install\",\"$CO/scripts/install-local.sh\",true],[\"update\",\"$CO/scripts/install-local.sh\",true],[\"uninstall\",\"$CO/scripts/uninstall-local.sh\",false],[\"rollback\",\"$INSTALLED/orvanel-rollback\",true]] and all(.lifecycle[]; .mode==\"local_script\" and .executes_automatically==false)"
run toolsearch "$E" tools search GIT
expect_ok toolsearch '.operation=="search" and .count==1 and .tools[0].name=="git"'

if [ "$failures" -ne 0 ]; then
  echo "$failures local tools checks failed" >&2
  exit 1
fi
echo "local tools: all checks passed"
