// The row grammars over the option parsers.
#include "knowledge/commands/command_grammar.h"

namespace orvanel::knowledge {

KnowledgeResult<CommandInput> noWords(const Words& words, const std::string&) {
  if (KnowledgeStatus checked = rejectUnexpectedOptions(words, {}); !checked) {
    return checked.error();
  }
  return CommandInput{};
}

KnowledgeResult<CommandInput> nothingAfterThePath(const Words& words,
                                                  const std::string& spokenPath) {
  if (!words.empty()) return KnowledgeError{"usage", spokenPath + " takes no arguments"};
  return CommandInput{};
}

KnowledgeResult<CommandInput> queryWords(const Words& words, const std::string&) {
  KnowledgeResult<ParsedQuery> parsed = parseQuery(words);
  if (!parsed) return parsed.error();
  CommandInput input;
  input.query = std::move(parsed).value();
  return input;
}

KnowledgeResult<CommandInput> sessionPageWords(const Words& words, const std::string&) {
  KnowledgeResult<SessionPage> page = parseSessionPage(words);
  if (!page) return page.error();
  CommandInput input;
  input.page = std::move(page).value();
  return input;
}

KnowledgeResult<CommandInput> oneSessionID(const Words& words, const std::string& spokenPath) {
  if (words.size() != 1) {
    return KnowledgeError{"usage", spokenPath + " requires exactly one session ID"};
  }
  CommandInput input;
  input.positional = words;
  return input;
}

}  // namespace orvanel::knowledge
