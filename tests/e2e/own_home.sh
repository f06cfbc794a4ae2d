# Sourced by the end-to-end scripts that run the programs in a home of their own.
# own_home DIR: HOME is DIR, and the audit log, the knowledge store and the agents'
# transcript roots it reads lie where the programs' defaults would put them under that
# home. The knowledge paths must be named: their defaults follow the account's password
# entry, not HOME, and would reach the real home of whoever runs the tests.
own_home() {
  export HOME=$1 \
    ORVANEL_AUDIT_PATH=$1/Library/Logs/Orvanel/audit.jsonl \
    ORVANEL_KNOWLEDGE_HOME="$1/Library/Application Support/Orvanel/knowledge" \
    ORVANEL_CODEX_SESSIONS_ROOT=$1/.codex/sessions \
    ORVANEL_CLAUDE_PROJECTS_ROOT=$1/.claude/projects \
    ORVANEL_GROK_SESSIONS_ROOT=$1/.grok/sessions \
    ORVANEL_OPENCODE_DATABASE=$1/.local/share/opencode/opencode.db \
    ORVANEL_ANTIGRAVITY_BRAIN_ROOT=$1/.gemini/antigravity-cli/brain
}
