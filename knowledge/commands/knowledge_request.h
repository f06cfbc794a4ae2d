// KnowledgeRequest: the words of one knowledge command, read once. The command line, the
// local service and its client all decide from the same request what the words ask for
// (help, a command, or a refusal), whether a watching process may answer it and which
// caller-named path it writes; only the request's words travel between processes.
#pragma once

#include <optional>
#include <string>

#include "knowledge/commands/knowledge_command.h"
#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

struct KnowledgeRequest {
  // What the words ask for.
  enum class Kind { kHelp, kCommand, kRefused };

  Words words;  // as typed, after the "memory" word
  Kind kind = Kind::kHelp;
  const KnowledgeCommand* command = nullptr;  // set for kCommand
  CommandInput input;                         // what the row's grammar made of the words
  KnowledgeError refusal;                     // set for kRefused

  // Finds the row of the words and checks the rest with its grammar; touches no file.
  // Help: no words; "help", "--help" or "-h" first; a namespace that answers help alone or
  // followed by one of them; "--help" or "-h" right after any namespace or command path.
  // Refusals, in the order the words are read: unknown_command "Orvanel Knowledge does not
  // provide 'WORD'" for a first word without a provided row; after a namespace that does not
  // answer help, with no subcommand, usage "sync requires keygen, export, import, or status";
  // the namespace's own code ("unknown_sync_command", ...) "Orvanel Sync does not provide
  // 'WORD'" for a subcommand without a provided row; then the grammar's error.
  static KnowledgeRequest read(Words words);

  // The command path joined by dots ("sync.export"); empty unless a command.
  std::string operation() const;

  // A command whose refresh a watching process may do: it refreshes the index first and
  // then only reads (no file its caller names, no "--apply"), so running it twice changes
  // nothing more than running it once.
  bool refreshesBeforeReading() const;

  // A command that writes a path its caller names: its operation and that path as typed.
  struct CallerNamedWrite {
    std::string operation;
    std::string path;
  };
  // The caller-named write of a command that makes one (sync keygen, sync export, sessions
  // translate with --output); nothing otherwise.
  std::optional<CallerNamedWrite> callerNamedWrite() const;
};

}  // namespace orvanel::knowledge
