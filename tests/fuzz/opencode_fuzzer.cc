// Fuzzes the OpenCode reader. The input takes one of three forms, told apart by its start:
//   - "SQLite format 3": a whole database file, read as OpenCode's session store;
//   - "{": a translated OpenCode document;
//   - anything else: the rows of one session. Messages are separated by 0x1E; within a
//     message, 0x1F separates the message row's JSON data from its parts' JSON data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.h"
#include "knowledge/opencode/opencode_reader.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace orvanel::knowledge;

constexpr std::string_view kDatabaseHeader("SQLite format 3\0", 16);

// Limits small enough that a fuzzed store cannot exhaust the process.
OpenCodeReadLimits fuzzLimits() { return OpenCodeReadLimits{1 << 22, 10000, 1 << 22, 1 << 20}; }

void readDatabase(std::string_view bytes) {
  const std::string file = orvanel::fuzz::scratchFile("opencode/opencode.db", bytes);
  (void)OpenCodeReader::parse(file, fuzzLimits());
}

void readTranslated(std::string_view text) {
  orvanel::Result<orvanel::Json> document = orvanel::parseJsonDocument(text);
  if (!document || !document.value().is_object()) return;
  (void)OpenCodeReader::parseTranslated(document.value(), fuzzLimits());
}

void readRows(std::string_view text) {
  const std::vector<std::string> sessionRow{
      "ses_fuzz", "", "/fuzz", "fuzzed session", "1700000000000", "1700000001000"};
  std::vector<OpenCodeMessageRow> messages;
  OpenCodePartGroups parts;
  for (const std::string& message : orvanel::fuzz::split(text, '\x1e')) {
    std::vector<std::string> cells = orvanel::fuzz::split(message, '\x1f');
    const std::string id = "msg_" + std::to_string(messages.size());
    messages.push_back(OpenCodeMessageRow{id, std::to_string(1700000000000 + messages.size()),
                                          std::move(cells.front())});
    for (std::size_t i = 1; i < cells.size(); ++i) {
      parts[id].push_back(OpenCodeRow{id, id + "_prt_" + std::to_string(i), std::move(cells[i])});
    }
  }
  KnowledgeResult<ParsedSession> session =
      OpenCodeReader::parseSession(sessionRow, messages, parts, "fuzz://opencode", 0, {});
  orvanel::fuzz::require(session.ok(), "the session mapping fails without a checkpoint");
  orvanel::fuzz::require(session.value().messages.size() <= messages.size(),
                         "the session holds more messages than it has message rows");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = orvanel::fuzz::text(data, size);
  if (input.starts_with(kDatabaseHeader)) {
    readDatabase(input);
  } else if (input.starts_with("{")) {
    readTranslated(input);
  } else {
    readRows(input);
  }
  return 0;
}
