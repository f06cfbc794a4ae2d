// The handlers of the knowledge command rows, one source file each. Each runs on an open,
// migrated store after its row's grammar accepted the words (and, where the row says so,
// after the index was brought up to date) and returns its result through basePayload.
#pragma once

#include "knowledge/commands/knowledge_command.h"

namespace orvanel::knowledge {

// index_command.cc: the index result of KnowledgeRuntime::index().
KnowledgeResult<Json> indexCommand(KnowledgeRuntime& runtime, const CommandInput& input);

// status_command.cc: "status": store counts, the time of the last index, the freshness
// of every source under the index deadline (index_timeout when it passes), the paths of
// the transcripts whose last line was left cut ("partial_files", not stale), and the
// configured roots with whether each exists.
KnowledgeResult<Json> statusCommand(KnowledgeRuntime& runtime, const CommandInput& input);

// doctor_command.cc: "doctor": the store's integrity check, whether the knowledge home
// and the store files are owner-only, and the module's fixed policy.
KnowledgeResult<Json> doctorCommand(KnowledgeRuntime& runtime, const CommandInput& input);

// compact_command.cc: {"operation": "compact", "result": the compaction counts}.
KnowledgeResult<Json> compactCommand(KnowledgeRuntime& runtime, const CommandInput& input);

// search_command.cc: {"operation": "recall" | "search" | "sessions.search", "query" (as
// given), "count", "results" (the store's hits), "memory_count", "memories" (matching
// memory entries)}; each list holds at most the query's limit. empty_query "A non-empty
// query is required" when the query is only white space.
KnowledgeResult<Json> recallCommand(KnowledgeRuntime& runtime, const CommandInput& input);
KnowledgeResult<Json> searchCommand(KnowledgeRuntime& runtime, const CommandInput& input);
KnowledgeResult<Json> sessionsSearchCommand(KnowledgeRuntime& runtime, const CommandInput& input);

// sessions_list_command.cc: the eleven-key "sessions.list" page: "count", "total_count",
// "offset", "limit", "has_more", "next_offset" (null on the last page), "providers" (on
// this page, sorted), "provider_filter", "supported_providers", "sessions" (summaries,
// newest first).
KnowledgeResult<Json> sessionsListCommand(KnowledgeRuntime& runtime, const CommandInput& input);

// sessions_read_command.cc: {"operation": "sessions.read", "session": the whole session};
// resolveSessionKey's errors.
KnowledgeResult<Json> sessionsReadCommand(KnowledgeRuntime& runtime, const CommandInput& input);
KnowledgeResult<std::string> sessionsReadText(KnowledgeRuntime& runtime, const CommandInput& input);

// sessions_lineage_command.cc: {"operation": "sessions.lineage", "lineage": the session's
// ancestors and descendants}; resolveSessionKey's errors.
KnowledgeResult<Json> sessionsLineageCommand(KnowledgeRuntime& runtime, const CommandInput& input);

// sessions_stats_command.cc: "sessions.stats": session, message and block counts and the
// sessions of each provider.
KnowledgeResult<Json> sessionsStatsCommand(KnowledgeRuntime& runtime, const CommandInput& input);

// sessions_providers_command.cc: "sessions.providers": every configured provider with its
// root, whether the root exists, and its indexed sessions. Reads no transcript.
KnowledgeResult<Json> sessionsProvidersCommand(KnowledgeRuntime& runtime,
                                               const CommandInput& input);

// sessions_raw_command.cc: "sessions.raw": a bounded byte range of the session's native
// transcript as Base64 with its SHA-256 and the next offset; its own envelope (no
// "source_owned", "local_only"). Errors: raw_source_unavailable, raw_source_shared
// (OpenCode), raw_source_invalid, invalid_offset (past the end), raw_source_changed.
KnowledgeResult<Json> sessionsRawCommand(KnowledgeRuntime& runtime, const CommandInput& input);

// sessions_export_command.cc: "sessions.export": the session's messages (optionally the
// last --tail) as JSON or as a Markdown transcript of the user and assistant text; its
// own envelope. The text form writes the same document message by message.
KnowledgeResult<Json> sessionsExportCommand(KnowledgeRuntime& runtime, const CommandInput& input);
KnowledgeResult<std::string> sessionsExportText(KnowledgeRuntime& runtime,
                                                const CommandInput& input);

// sessions_launch_plan_command.cc: launch plans ("orvanel.launch-plan.v1": a program
// name and an argument list, "shell" false) to resume or fork a Codex or Claude session,
// or to start a fresh session of any provider; their own envelope. A Codex resume walks up
// to the ancestor that can be resumed. launch_target_unsafe when the target would be read
// as an option (it begins with "-") or holds U+0000.
KnowledgeResult<Json> sessionsResumePlanCommand(KnowledgeRuntime& runtime,
                                                const CommandInput& input);
KnowledgeResult<Json> sessionsForkPlanCommand(KnowledgeRuntime& runtime, const CommandInput& input);
KnowledgeResult<Json> sessionsFreshPlanCommand(KnowledgeRuntime& runtime,
                                               const CommandInput& input);

// sessions_telemetry_command.cc: the token usage Codex and Claude wrote into a session's
// transcript ("sessions.telemetry"), and summed per provider over the newest sessions
// ("sessions.telemetry-summary", a failing session listed under "failures"); their own
// envelope. telemetry_total_overflow when a total would leave the 64-bit range.
KnowledgeResult<Json> sessionsTelemetryCommand(KnowledgeRuntime& runtime,
                                               const CommandInput& input);
KnowledgeResult<Json> sessionsTelemetrySummaryCommand(KnowledgeRuntime& runtime,
                                                      const CommandInput& input);

// sessions_verify_command.cc: "sessions.verify": verifySession's record of the session.
KnowledgeResult<Json> sessionsVerifyCommand(KnowledgeRuntime& runtime, const CommandInput& input);

// sessions_reconcile_command.cc: "sessions.reconcile": how two related sessions relate
// and the merge plan of the messages after their common beginning; with "--apply" the
// derived session the store made of them.
KnowledgeResult<Json> sessionsReconcileCommand(KnowledgeRuntime& runtime,
                                               const CommandInput& input);

// sessions_translate_command.cc: "sessions.translate": the session in a target format,
// read back with that format's own reader; in the result with the verdicts, or with
// "--output" streamed into a new private directory (TranslationExporter).
KnowledgeResult<Json> sessionsTranslateCommand(KnowledgeRuntime& runtime,
                                               const CommandInput& input);

// sync_status_command.cc: "sync.status": the file-only transport's fixed policy and the
// store's replication state.
KnowledgeResult<Json> syncStatusCommand(KnowledgeRuntime& runtime, const CommandInput& input);

// sync_keygen_command.cc: "sync.keygen": a new owner-only key file and its description.
KnowledgeResult<Json> syncKeygenCommand(KnowledgeRuntime& runtime, const CommandInput& input);

// sync_export_command.cc: "sync.export": the changes after a revision with every memory
// entry and their raw records, sealed into one owner-only bundle file; the words follow
// parseSyncTransfer with the export options (syncExportWords).
KnowledgeResult<CommandInput> syncExportWords(const Words& words, const std::string& spokenPath);
KnowledgeResult<Json> syncExportCommand(KnowledgeRuntime& runtime, const CommandInput& input);

// sync_import_command.cc: "sync.import": a peer's sealed bundle committed durably across
// the store and the memory log; parseSyncTransfer without the export options
// (syncImportWords).
KnowledgeResult<CommandInput> syncImportWords(const Words& words, const std::string& spokenPath);
KnowledgeResult<Json> syncImportCommand(KnowledgeRuntime& runtime, const CommandInput& input);

}  // namespace orvanel::knowledge
