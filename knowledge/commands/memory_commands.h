// The memory commands: remember, entries, context and work. Their grammars check every
// word before the store opens (memory_command_words.cc); their handlers (one source file
// per command) call the memory log and, for work list, the imported work records.
#pragma once

#include <optional>
#include <string>

#include "knowledge/commands/knowledge_command.h"

namespace orvanel::knowledge {

// --- grammars (memory_command_words.cc) ---------------------------------------------------

// KIND TITLE [--body TEXT] [--project PATH]. usage "remember requires note|decision|research
// TITLE [--body TEXT] [--project PATH]"; namedOptions' errors.
KnowledgeResult<CommandInput> rememberWords(const Words& words, const std::string& spokenPath);
// [--kind KIND] [--project PATH] [--limit N]. usage "entries list accepts only named
// options"; namedOptions' and boundedLimit's errors.
KnowledgeResult<CommandInput> entriesListWords(const Words& words, const std::string& spokenPath);
// Exactly one word, whatever it looks like: usage "entries read requires ID".
KnowledgeResult<CommandInput> entriesReadWords(const Words& words, const std::string& spokenPath);
// [--project PATH]: usage "context accepts only --project PATH".
KnowledgeResult<CommandInput> contextWords(const Words& words, const std::string& spokenPath);
// TITLE [--body TEXT] [--project PATH]: usage "work start requires TITLE [--body TEXT]
// [--project PATH]".
KnowledgeResult<CommandInput> workStartWords(const Words& words, const std::string& spokenPath);
// Exactly two words, the id and the note, never read as options: usage "work note requires
// ID TEXT".
KnowledgeResult<CommandInput> workNoteWords(const Words& words, const std::string& spokenPath);
// ID [--body TEXT]: usage "work finish requires ID [--body TEXT]".
KnowledgeResult<CommandInput> workFinishWords(const Words& words, const std::string& spokenPath);
// Any words at all, ignored.
KnowledgeResult<CommandInput> anyWords(const Words& words, const std::string& spokenPath);
// --sqlite PATH and nothing else: usage "import-archive requires --sqlite ABSOLUTE_PATH".
KnowledgeResult<CommandInput> importArchiveWords(const Words& words, const std::string& spokenPath);
// The five named source options, at least one, no positional word: usage
// "import-legacy-metadata accepts only explicit named paths", then usage
// "import-legacy-metadata requires at least one explicit source path"; namedOptions' errors.
KnowledgeResult<CommandInput> importLegacyMetadataWords(const Words& words,
                                                        const std::string& spokenPath);
// [--path PATH] [--limit N]: usage "projects accepts only [--path PATH] [--limit N]".
KnowledgeResult<CommandInput> projectsWords(const Words& words, const std::string& spokenPath);
// --repo, --path, --session, --query, --limit: usage "work diffs accepts only --repo,
// --path, --session, --query, and --limit".
KnowledgeResult<CommandInput> workDiffsWords(const Words& words, const std::string& spokenPath);
// [ID] [--limit N]: usage "PATH accepts optional ID [--limit N]" past one positional.
KnowledgeResult<CommandInput> importedSessionWords(const Words& words,
                                                   const std::string& spokenPath);

// The value of option `name` as the grammar kept it; nothing when it was not given.
std::optional<std::string> optionOf(const CommandInput& input, const std::string& name);

// The process's current directory, the project of a command that names none ("" when it
// cannot be told).
std::string currentWorkingDirectory();

// --- handlers -----------------------------------------------------------------------------

// remember_command.cc: {"operation": "memory.remember", "entry"}.
KnowledgeResult<Json> rememberCommand(KnowledgeRuntime& runtime, const CommandInput& input);

// entries_command.cc: {"operation": "memory.entries.list", "count", "entries"};
// {"operation": "memory.entries.read", "entry"}; {"operation": "memory.entries.search",
// "query", "count", "entries"}.
KnowledgeResult<Json> entriesListCommand(KnowledgeRuntime& runtime, const CommandInput& input);
KnowledgeResult<Json> entriesReadCommand(KnowledgeRuntime& runtime, const CommandInput& input);
KnowledgeResult<Json> entriesSearchCommand(KnowledgeRuntime& runtime, const CommandInput& input);

// context_command.cc: {"operation": "memory.context", "project", "active_work" (active
// work entries), "accepted_memory" (other kinds and complete work)} over the project's 50
// newest entries.
KnowledgeResult<Json> contextCommand(KnowledgeRuntime& runtime, const CommandInput& input);

// work_command.cc: {"operation": "memory.work.start" | "memory.work.note" |
// "memory.work.finish", "entry"}; {"operation": "memory.work.list", "count", "entries",
// "imported_count", "imported_records"}.
KnowledgeResult<Json> workStartCommand(KnowledgeRuntime& runtime, const CommandInput& input);
KnowledgeResult<Json> workNoteCommand(KnowledgeRuntime& runtime, const CommandInput& input);
KnowledgeResult<Json> workFinishCommand(KnowledgeRuntime& runtime, const CommandInput& input);
KnowledgeResult<Json> workListCommand(KnowledgeRuntime& runtime, const CommandInput& input);
// work_command.cc: {"operation": "memory.work.diffs", "count", "diffs"}.
KnowledgeResult<Json> workDiffsCommand(KnowledgeRuntime& runtime, const CommandInput& input);

// import_archive_command.cc: the archive receipt and "operation": "memory.import-archive".
KnowledgeResult<Json> importArchiveCommand(KnowledgeRuntime& runtime, const CommandInput& input);
// import_legacy_metadata_command.cc: the legacy receipt and "operation":
// "memory.import-legacy-metadata".
KnowledgeResult<Json> importLegacyMetadataCommand(KnowledgeRuntime& runtime,
                                                  const CommandInput& input);
// projects_command.cc: {"operation": "memory.projects", "count", "projects"}.
KnowledgeResult<Json> projectsCommand(KnowledgeRuntime& runtime, const CommandInput& input);
// sessions_imported_command.cc: {"operation": "sessions.metadata" | "sessions.order",
// "count", "records"}.
KnowledgeResult<Json> sessionsMetadataCommand(KnowledgeRuntime& runtime, const CommandInput& input);
KnowledgeResult<Json> sessionsOrderCommand(KnowledgeRuntime& runtime, const CommandInput& input);

}  // namespace orvanel::knowledge
