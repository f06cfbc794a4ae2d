// The knowledge command table: every command path of the command line in the order the
// usage text lists them, and the namespaces that hold subcommands.
#pragma once

#include <vector>

#include "knowledge/commands/knowledge_command.h"

namespace orvanel::knowledge {

// The rows, in usage order; rows without a handler are announced, not provided.
const std::vector<KnowledgeCommand>& knowledgeCommands();

// The namespaces; every other first word names a one-word command.
const std::vector<CommandNamespace>& knowledgeNamespaces();

}  // namespace orvanel::knowledge
