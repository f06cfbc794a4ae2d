// The usage text of the knowledge command line, made once from the command table.
#include "knowledge/commands/knowledge_usage.h"

#include <string>

#include "knowledge/commands/command_table.h"
#include "knowledge/model/knowledge_protocol.h"

namespace orvanel::knowledge {
namespace {

constexpr std::string_view kHeading =
    "Orvanel Knowledge — source-owned local agent history\n"
    "\n"
    "Usage:\n";
constexpr std::string_view kClosingNote =
    "\n"
    "Reads native Codex, Claude, Grok, OpenCode, and Antigravity transcripts locally. No login, "
    "cloud,\n"
    "remote, daemon, mailbox, serve, or MCP commands exist.";

// What a user types before a row's words: `sessions` and `sync` are commands of their own
// on the command line, every other row follows `memory`.
std::string_view commandLineOf(const KnowledgeCommand& command) {
  const std::string_view first = command.path.front();
  return first == "sessions" || first == "sync" ? "orvanel" : "orvanel memory";
}

std::string makeUsageText() {
  std::string text(kHeading);
  for (const KnowledgeCommand& command : knowledgeCommands()) {
    if (!command.listedInUsage) continue;
    (text += "  ") += commandLineOf(command);
    for (std::string_view word : command.path) (text += ' ') += word;
    if (!command.synopsis.empty()) (text += ' ') += command.synopsis;
    text += '\n';
  }
  text += kClosingNote;
  return text;
}

}  // namespace

std::string_view knowledgeUsageText() {
  static const std::string kUsageText = makeUsageText();
  return kUsageText;
}

Json helpDocument() {
  return Json{{"ok", true},
              {"protocol", std::string(kKnowledgeProtocol)},
              {"help", std::string(knowledgeUsageText())},
              {"remote", false}};
}

}  // namespace orvanel::knowledge
