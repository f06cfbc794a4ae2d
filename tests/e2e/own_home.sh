# Sourced by the end-to-end scripts that run the programs in a home of their own.
# own_home DIR: HOME is DIR, and the XDG folders (their defaults; the runtime folder one
# that does not exist, so the service socket falls back to the data folder), the audit log,
# the knowledge store and the agents' transcript roots it reads lie where the programs'
# defaults would put them under that home. own_xdg DIR sets only the XDG folders. The
# knowledge paths are named as well, so that a run whose HOME is unusable (and so falls back
# to the account's home) still never reaches the real home of whoever runs the tests.
own_xdg() {
  export XDG_DATA_HOME=$1/.local/share XDG_STATE_HOME=$1/.local/state XDG_CONFIG_HOME=$1/.config \
    XDG_CACHE_HOME=$1/.cache XDG_RUNTIME_DIR=$1/.run
}
own_home() {
  own_xdg "$1"
  export HOME=$1 \
    ORVANEL_AUDIT_PATH=$1/.local/state/orvanel/audit.jsonl \
    ORVANEL_KNOWLEDGE_HOME="$1/.local/share/orvanel/knowledge" \
    ORVANEL_CODEX_SESSIONS_ROOT=$1/.codex/sessions \
    ORVANEL_CLAUDE_PROJECTS_ROOT=$1/.claude/projects \
    ORVANEL_GROK_SESSIONS_ROOT=$1/.grok/sessions \
    ORVANEL_OPENCODE_DATABASE=$1/.local/share/opencode/opencode.db \
    ORVANEL_ANTIGRAVITY_BRAIN_ROOT=$1/.gemini/antigravity-cli/brain
}
