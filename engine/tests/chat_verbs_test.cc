// The chat archive verbs: operands, the required "--output" of "chat-export" and the
// lenient offsets and limits.
#include <gtest/gtest.h>

#include "engine/tests/translation_table.h"

namespace orvanel::engine::testing {
namespace {

// Options left out take defaults that differ by verb: the limit is 100 for "chat-list" and
// "chat-search" but 200 for "chat-read", and the export format is "json". An omitted "--name" or
// "--archive" leaves its key out of the request.
TEST(ChatVerbs, BuildTheirRequests) {
  // Numbers that do not parse as plain integers fall back to the default without an error:
  // "--offset x" gives 0, and "--limit 1e3" gives 200, neither 1 nor 1000. An option the verb does
  // not take, such as "--limit" on "chat-timeline", is refused by name. Paths pass through as
  // typed, so "relative.csv" stays relative.
  const TranslationCase cases[] = {
      {{"chat-ingest"}, kUsageError},
      {{"chat-ingest", "/tmp/chat.zip"}, R"({"op":"chat_ingest","path":"\/tmp\/chat.zip"})"},
      {{"chat-ingest", "chat.txt", "--name", "Family"},
       R"({"name":"Family","op":"chat_ingest","path":"chat.txt"})"},

      {{"chat-list"}, R"({"limit":100,"op":"chat_list"})"},
      {{"chat-list", "--limit", "5"}, R"({"limit":5,"op":"chat_list"})"},

      {{"chat-read"}, kUsageError},
      {{"chat-read", "A1"}, R"({"id":"A1","limit":200,"offset":0,"op":"chat_read"})"},
      {{"chat-read", "A1", "--offset", "x", "--limit", "1e3"},
       R"({"id":"A1","limit":200,"offset":0,"op":"chat_read"})"},
      {{"chat-read", "A1", "--offset", "40", "--limit", "20"},
       R"({"id":"A1","limit":20,"offset":40,"op":"chat_read"})"},

      {{"chat-search"}, kUsageError},
      {{"chat-search", "hello"}, R"({"limit":100,"op":"chat_search","query":"hello"})"},
      {{"chat-search", "hello", "--archive", "A1"},
       R"({"id":"A1","limit":100,"op":"chat_search","query":"hello"})"},

      {{"chat-stats"}, kUsageError},
      {{"chat-stats", "A1"}, R"({"id":"A1","op":"chat_stats"})"},
      {{"chat-timeline"}, kUsageError},
      {{"chat-timeline", "A1", "--limit", "3"}, unknownOption("--limit")},
      {{"chat-timeline", "A1"}, R"({"id":"A1","op":"chat_timeline"})"},

      {{"chat-export"}, kUsageError},
      {{"chat-export", "A1"}, kUsageError},
      {{"chat-export", "A1", "--format", "md"}, kUsageError},
      {{"chat-export", "A1", "--output", "/tmp/a.json"},
       R"({"format":"json","id":"A1","op":"chat_export","output":"\/tmp\/a.json"})"},
      {{"chat-export", "A1", "--format", "csv", "--output", "relative.csv"},
       R"({"format":"csv","id":"A1","op":"chat_export","output":"relative.csv"})"},
  };
  // A new case needs just a row in the table above.
  expectTranslations(cases);
}

}  // namespace
}  // namespace orvanel::engine::testing
