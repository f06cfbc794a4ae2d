// KnowledgeCommand: one row of the knowledge command table. A row names the command path
// (`{"sessions", "list"}`), the grammar its remaining words must follow, whether the index
// is brought up to date before it runs, and its handler. Adding a command is one row in
// command_table.cc and one handler file.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/runtime/option_parsers.h"

namespace orvanel::knowledge {

class KnowledgeRuntime;

// What a row's grammar made of the words after the command path; a handler reads the
// fields its grammar fills and nothing else.
struct CommandInput {
  std::map<std::string, std::string> options;  // option word to its value
  // The whole-number options, read and bounded once by the grammar, with the defaults it
  // applies (such as "--limit" 100): the handler takes them from here, never from `options`.
  std::map<std::string, std::int64_t> numbers;
  Words positional;
  ParsedQuery query;
  SessionPage page;
};

// Checks the words after the command path, before the store is opened. `spokenPath` is
// the command path as typed ("sessions show"), for messages that name it. Fails with the
// first offending word's error; has no side effect.
using CommandGrammar = KnowledgeResult<CommandInput> (*)(const Words& words,
                                                         const std::string& spokenPath);

// Runs an accepted command on an open store and returns the document to print.
using CommandHandler = KnowledgeResult<Json> (*)(KnowledgeRuntime& runtime,
                                                 const CommandInput& input);

// Runs an accepted command on an open store and returns the text of the very document its
// handler returns (pretty, keys sorted, one final line feed), written piece by piece as it
// is read, for a command whose document can be far larger than the tree that would hold it.
using CommandTextHandler = KnowledgeResult<std::string> (*)(KnowledgeRuntime& runtime,
                                                            const CommandInput& input);

struct KnowledgeCommand {
  std::vector<std::string_view> path;     // the command words, namespace first
  std::vector<std::string_view> aliases;  // other spellings of the last word
  std::string_view synopsis;              // the usage line's words after the path
  CommandGrammar grammar = nullptr;
  bool refreshesIndex = false;  // ensureIndexed runs between the grammar and the handler
  // Null for a command the usage text announces but this build does not provide yet: it
  // is answered as an unknown word.
  CommandHandler handler = nullptr;
  // False for a subcommand that works and is named where its namespace lists its
  // subcommands, but has no line in the usage text.
  bool listedInUsage = true;
  // For a command that writes a path its caller names (a bundle, a key, an output folder):
  // that path as typed in the accepted words, or null when these words write none. The
  // engine keeps audit records of such a run, as of any mutation.
  const std::string* (*writtenPath)(const CommandInput& input) = nullptr;
  // Set for a command whose printed answer is written by it as text: the command line
  // prints that text instead of writing the handler's document.
  CommandTextHandler textHandler = nullptr;
};

// A first word that holds subcommands ("sessions", "sync").
struct CommandNamespace {
  std::string_view word;
  std::string_view unknownCode;     // the error for a subcommand without a provided row
  std::string_view unknownSubject;  // "Orvanel Sessions": the message's first words
  // True: no subcommand, "help", "--help" or "-h" answer the help document. False: no
  // subcommand fails with usage naming every subcommand of the namespace.
  bool answersHelp = false;
};

}  // namespace orvanel::knowledge
