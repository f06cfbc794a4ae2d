// The handlers of the knowledge command rows, one source file each. Each runs on an open,
// migrated store after its row's grammar accepted the words (and, where the row says so,
// after the index was brought up to date) and returns its result through basePayload.
#pragma once

#include "knowledge/commands/knowledge_command.h"

namespace orvanel::knowledge {

// index_command.cc: the index result of KnowledgeRuntime::index().
KnowledgeResult<Json> indexCommand(KnowledgeRuntime& runtime, const CommandInput& input);

// status_command.cc: "status": store counts, the time of the last index, the freshness
// of every source under the index deadline (index_timeout when it passes), and the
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

// sync_status_command.cc: "sync.status": the file-only transport's fixed policy and the
// store's replication state.
KnowledgeResult<Json> syncStatusCommand(KnowledgeRuntime& runtime, const CommandInput& input);

}  // namespace orvanel::knowledge
