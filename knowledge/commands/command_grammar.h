// The grammars of the command rows: each checks the words after a command path and keeps
// what the handler needs. They follow the option parsers' order: the first offending word
// wins.
#pragma once

#include "knowledge/commands/knowledge_command.h"

namespace orvanel::knowledge {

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

}  // namespace orvanel::knowledge
