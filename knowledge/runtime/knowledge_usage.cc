// The usage text of the knowledge command line, returned verbatim by `help`.
#include "knowledge/runtime/knowledge_usage.h"

#include "knowledge/model/knowledge_protocol.h"

namespace orvanel::knowledge {
namespace {

// One source line per usage line, kept whole so the text reads as it prints.
// clang-format off
constexpr std::string_view kUsageText =
    "Orvanel Knowledge — source-owned local agent history\n"
    "\n"
    "Usage:\n"
    "  orvanel-knowledge index\n"
    "  orvanel-knowledge status\n"
    "  orvanel-knowledge doctor\n"
    "  orvanel-knowledge compact\n"
    "  orvanel-knowledge recall QUERY [--limit N]\n"
    "  orvanel-knowledge search QUERY [--limit N]\n"
    "  orvanel-knowledge remember note|decision|research TITLE [--body TEXT] [--project PATH]\n"
    "  orvanel-knowledge import-archive --sqlite ABSOLUTE_PATH\n"
    "  orvanel-knowledge import-legacy-metadata [--session-metadata-sqlite ABSOLUTE_PATH] [--session-order-root ABSOLUTE_PATH] [--project-sqlite ABSOLUTE_PATH] [--work-sqlite ABSOLUTE_PATH] [--work-diff-sqlite ABSOLUTE_PATH]\n"
    "  orvanel-knowledge projects [--path PATH] [--limit N]\n"
    "  orvanel-knowledge entries list [--kind KIND] [--project PATH] [--limit N]\n"
    "  orvanel-knowledge entries read ID\n"
    "  orvanel-knowledge entries search QUERY [--limit N]\n"
    "  orvanel-knowledge context [--project PATH]\n"
    "  orvanel-knowledge work start TITLE [--body TEXT] [--project PATH]\n"
    "  orvanel-knowledge work note ID TEXT\n"
    "  orvanel-knowledge work finish ID [--body TEXT]\n"
    "  orvanel-knowledge work diffs [--repo PATH] [--path PATH] [--session ID] [--query TEXT] [--limit N]\n"
    "  orvanel-knowledge sessions list [--offset N] [--limit N] [--providers NAME,...]\n"
    "  orvanel-knowledge sessions search QUERY [--limit N]\n"
    "  orvanel-knowledge sessions read ID\n"
    "  orvanel-knowledge sessions raw ID [--offset N] [--max-bytes N]\n"
    "  orvanel-knowledge sessions cat ID [--offset N] [--max-bytes N]\n"
    "  orvanel-knowledge sessions export ID --format json|markdown [--tail N]\n"
    "  orvanel-knowledge sessions resume-plan ID [--model MODEL]\n"
    "  orvanel-knowledge sessions fork-plan ID [--model MODEL]\n"
    "  orvanel-knowledge sessions fresh-plan PROVIDER [--model MODEL]\n"
    "  orvanel-knowledge sessions telemetry ID\n"
    "  orvanel-knowledge sessions telemetry-summary [--limit N]\n"
    "  orvanel-knowledge sessions lineage ID\n"
    "  orvanel-knowledge sessions translate ID --to canonical|codex|claude|grok|opencode|antigravity [--output ABSOLUTE_DIRECTORY]\n"
    "  orvanel-knowledge sessions reconcile LEFT_ID RIGHT_ID [--apply NEW_ID]\n"
    "  orvanel-knowledge sessions verify ID\n"
    "  orvanel-knowledge sessions stats\n"
    "  orvanel-knowledge sessions providers\n"
    "  orvanel-knowledge sessions metadata [SESSION_ID_PREFIX] [--limit N]\n"
    "  orvanel-knowledge sessions order [SESSION_ID_PREFIX] [--limit N]\n"
    "  orvanel-knowledge sync keygen ABSOLUTE_PATH\n"
    "  orvanel-knowledge sync export ABSOLUTE_PATH --key-file ABSOLUTE_PATH [--since REVISION] [--limit 1...1000] [--chunked]\n"
    "  orvanel-knowledge sync import ABSOLUTE_PATH --key-file ABSOLUTE_PATH\n"
    "  orvanel-knowledge sync status\n"
    "\n"
    "Reads native Codex, Claude, Grok, OpenCode, and Antigravity transcripts locally. No login, cloud,\n"
    "remote, daemon, mailbox, serve, or MCP commands exist.";
// clang-format on

}  // namespace

// The view points at a constant with static storage, so it stays valid for the whole run and a
// caller may keep it without copying. The text has no newline after its last sentence, so whoever
// prints it has to end the line. The dash in its title line is not ASCII, which makes the size in
// bytes larger than the number of characters shown.
std::string_view knowledgeUsageText() { return kUsageText; }

// Gives the usage text as a JSON answer. It returns a plain Json rather than a KnowledgeResult
// because nothing here can be refused: no store is opened and no argument is read. The sessions
// command returns it for an empty word list and for its help words, before any index refresh, so
// help does not depend on that refresh succeeding. The text covers the whole command line, not
// just the namespace that was asked.
Json helpDocument() {
  // The fields are written out here instead of passing through basePayload, so a change made there
  // does not reach this document. The outer list becomes a JSON object because each element is a
  // pair that starts with a string; an element of another shape would turn the whole value into an
  // array.
  return Json{{"ok", true},
              {"protocol", std::string(kKnowledgeProtocol)},
              {"help", std::string(kUsageText)},
              {"remote", false}};
}

}  // namespace orvanel::knowledge
