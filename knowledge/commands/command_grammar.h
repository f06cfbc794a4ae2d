// The grammars of the command rows: each checks the words after a command path and keeps
// what the handler needs. They follow the option parsers' order: the first offending word
// wins.
#pragma once

#include <cstdint>

#include "knowledge/commands/knowledge_command.h"

namespace orvanel::knowledge {

// The largest chunk one "sessions raw" call returns, and its default.
inline constexpr std::int64_t kMaximumRawReadBytes = 8388608;

// No word at all: unknown_option "Unexpected argument 'WORD'" names the first.
KnowledgeResult<CommandInput> noWords(const Words& words, const std::string& spokenPath);

// No word at all: usage "PATH takes no arguments".
KnowledgeResult<CommandInput> nothingAfterThePath(const Words& words,
                                                  const std::string& spokenPath);

// parseQuery into `query`.
KnowledgeResult<CommandInput> queryWords(const Words& words, const std::string& spokenPath);

// parseSessionPage into `page`.
KnowledgeResult<CommandInput> sessionPageWords(const Words& words, const std::string& spokenPath);

// Exactly one word, kept as the one positional word whatever it looks like: usage
// "PATH requires exactly one session ID" otherwise.
KnowledgeResult<CommandInput> oneSessionID(const Words& words, const std::string& spokenPath);

// "ID [--offset N] [--max-bytes N]": usage "PATH requires ID [--offset N] [--max-bytes N]"
// without exactly one positional; then invalid_offset "--offset must be zero or greater"
// and invalid_limit "--max-bytes must be between 1 and 8388608". Keeps both options as
// typed (checked) in `options`.
KnowledgeResult<CommandInput> rawReadWords(const Words& words, const std::string& spokenPath);

// "ID --format json|markdown [--tail N]": usage "sessions export requires ID --format
// json|markdown [--tail N]", then invalid_limit "--tail must be between 1 and 10000".
KnowledgeResult<CommandInput> exportWords(const Words& words, const std::string& spokenPath);

// "ID [--model MODEL]": usage "PATH requires ID [--model MODEL]".
KnowledgeResult<CommandInput> launchPlanWords(const Words& words, const std::string& spokenPath);

// "PROVIDER [--model MODEL]": usage "sessions fresh-plan requires PROVIDER [--model MODEL]".
KnowledgeResult<CommandInput> freshPlanWords(const Words& words, const std::string& spokenPath);

// parseLimitOnly; the checked limit is kept in decimal as the "--limit" option.
KnowledgeResult<CommandInput> limitOnlyWords(const Words& words, const std::string& spokenPath);

// "ID --to FORMAT [--output DIRECTORY]" with FORMAT one of the six translation formats:
// usage "sessions translate requires ID --to canonical|codex|claude|grok|opencode|
// antigravity [--output ABSOLUTE_DIRECTORY]" otherwise.
KnowledgeResult<CommandInput> translateWords(const Words& words, const std::string& spokenPath);

// Exactly "LEFT RIGHT" or "LEFT RIGHT --apply NEW_ID", taken verbatim: usage "sessions
// reconcile requires LEFT_ID RIGHT_ID [--apply NEW_ID]" otherwise. NEW_ID is kept as the
// "--apply" option.
KnowledgeResult<CommandInput> reconcileWords(const Words& words, const std::string& spokenPath);

}  // namespace orvanel::knowledge
