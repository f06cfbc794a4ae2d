# Shared by the knowledge benchmarks: the engine (the benchmark's first argument, a path
# from the repository root, else the release build's), the fixture generator, an isolated
# temp home whose provider roots lie under $T/corpus, and the timing helpers. Sourced from
# the repository root; the caller removes $T when it ends.
E=$(realpath "${1:-build-release/bin/orvanel-engine}")
GEN=$PWD/tests/fixtures/transcript_fixtures.py
T=$(mktemp -d)
export HOME=$T/home ORVANEL_AUDIT_PATH=$T/audit/audit.jsonl ORVANEL_KNOWLEDGE_HOME=$T/k \
  ORVANEL_CODEX_SESSIONS_ROOT=$T/corpus/codex ORVANEL_CLAUDE_PROJECTS_ROOT=$T/corpus/claude \
  ORVANEL_GROK_SESSIONS_ROOT=$T/corpus/grok ORVANEL_OPENCODE_DATABASE=$T/corpus/oc/opencode.db \
  ORVANEL_ANTIGRAVITY_BRAIN_ROOT=$T/corpus/ag ORVANEL_INDEX_DEADLINE_MS=600000
unset ORVANEL_TRANSCRIPT_WINDOW_BYTES
mkdir -p "$HOME"

elapsed() {  # elapsed CMD...: runs the command, prints its wall time in seconds
  local start=$EPOCHREALTIME end
  "$@" >/dev/null
  end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}
median() { python3 -c 'import statistics, sys; print(statistics.median(float(x) for x in sys.argv[1:]))' "$@"; }
