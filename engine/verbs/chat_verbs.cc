// The chat archive verbs: ingesting, listing, reading, searching and exporting local
// chat-export archives.
#include <array>

#include "engine/verbs/verb_rule.h"

namespace orvanel::engine {
namespace {

void archiveOperand(RequestBuilder& r) { r.operand("id", 1); }

constexpr std::array kChatRules = {
    VerbRule{"chat-ingest", 1,
             [](RequestBuilder& r) {
               r.operand("path", 1);
               r.text("name", "--name");
             }},
    VerbRule{"chat-list", 0, [](RequestBuilder& r) { r.integerOr("limit", "--limit", 100); }},
    VerbRule{"chat-read", 1,
             [](RequestBuilder& r) {
               archiveOperand(r);
               r.integerOr("offset", "--offset", 0);
               r.integerOr("limit", "--limit", 200);
             }},
    // "--archive" restricts the search to one archive, named by "id" as elsewhere.
    VerbRule{"chat-search", 1,
             [](RequestBuilder& r) {
               r.operand("query", 1);
               r.integerOr("limit", "--limit", 100);
               r.text("id", "--archive");
             }},
    VerbRule{"chat-stats", 1, archiveOperand},
    VerbRule{"chat-timeline", 1, archiveOperand},
    VerbRule{"chat-export", 1,
             [](RequestBuilder& r) {
               archiveOperand(r);
               r.requiredText("output", "--output");
               r.textOr("format", "--format", "json");
             }},
};

}  // namespace

std::span<const VerbRule> chatVerbRules() { return kChatRules; }

}  // namespace orvanel::engine
