// Dispatch of the knowledge command words through the command table, in two steps so that
// the store is opened only for an accepted command: acceptKnowledgeCommand checks the
// words without touching anything, runKnowledgeCommand runs the accepted row on an open
// store.
#pragma once

#include "knowledge/commands/knowledge_command.h"

namespace orvanel::knowledge {

class SourceWatch;

// The row the words name and what its grammar made of the rest; no row for the help.
struct AcceptedCommand {
  const KnowledgeCommand* command = nullptr;  // null: the answer is the help document
  CommandInput input;
};

// Finds the row of the words and checks the rest with its grammar; touches no file.
// No words, "help", "--help" or "-h" (first, or after "sessions") accept the help. Errors,
// in the order the words are read: unknown_command "Orvanel Knowledge does not provide
// 'WORD'" for a first word without a provided row; after "sync" without a subcommand,
// usage "sync requires keygen, export, import, or status"; unknown_sessions_command /
// unknown_sync_command "Orvanel Sessions|Sync does not provide 'WORD'" for a subcommand
// without a provided row; then the grammar's error.
KnowledgeResult<AcceptedCommand> acceptKnowledgeCommand(const Words& words);

// Runs an accepted command on the runtime's open store: the help document for none;
// otherwise ensureIndexed when the row asks for it (with `watch`, the refresh that looks
// only at what the watch names, which leaves the same store), then the handler.
// Afterwards, success or failure, the store files are made 0600 again where possible; that
// step never changes the outcome.
KnowledgeResult<Json> runKnowledgeCommand(KnowledgeRuntime& runtime,
                                          const AcceptedCommand& accepted,
                                          SourceWatch* watch = nullptr);

// runKnowledgeCommand for a row with a text handler: the same refresh, then the text
// handler's text instead of the handler's document.
KnowledgeResult<std::string> runKnowledgeCommandText(KnowledgeRuntime& runtime,
                                                     const AcceptedCommand& accepted,
                                                     SourceWatch* watch = nullptr);

// acceptKnowledgeCommand then runKnowledgeCommand on a runtime that is already open; the
// store files are re-secured after a refused command too.
KnowledgeResult<Json> executeKnowledgeCommand(KnowledgeRuntime& runtime, const Words& words);

}  // namespace orvanel::knowledge
