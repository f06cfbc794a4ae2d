// The log record of a memory entry: what the log writes reads back, and records of any other
// shape read as the general JSON reader reads them.
#include "knowledge/memory/memory_entry.h"

#include <gtest/gtest.h>

namespace orvanel::knowledge {
namespace {

// Parses log records of many shapes with fromLogRecord and compares the whole entry that comes
// back. This entry is the expected value in each accepted row, with only its title changed where
// the row says so. membersWithTitle spells the same members by hand, so that the table can wrap,
// reorder, extend or break the text around them, while the first row takes the text that logRecord
// writes.
const MemoryEntry kEntry{"mem-1",  "note",   "/work/p", "Caf\u00E9 \"quoted\"", "line\nnext \u2603",
                         "accepted", "2026-01-02T03:04:05Z", "2026-01-02T03:04:06Z"};

// kEntry's members in log order with its title replaced, for records of unusual shapes.
std::string membersWithTitle(const std::string& title) {
  return R"("id":"mem-1","kind":"note","project":"\/work\/p","title":)" + title +
         R"(,"body":"line\nnext \u2603","status":"accepted","createdAt":"2026-01-02T03:04:05Z",)"
         R"("updatedAt":"2026-01-02T03:04:06Z")";
}

TEST(MemoryEntryRecord, ReadsWhatItWritesAndEveryShapeOfObjectTheJsonReaderAccepts) {
  const std::string title = R"("Caf\u00e9 \"quoted\"")";
  struct Case {
    const char* name;
    std::string record;
    std::optional<std::string> title;  // nothing: the record is refused
  };
  const Case cases[] = {
      {"written", kEntry.logRecord(), kEntry.title},
      {"blanks everywhere", " \t{ " + membersWithTitle(title) + " }\r ", kEntry.title},
      {"other member order",
       R"({"updatedAt":"2026-01-02T03:04:06Z","title":)" + title +
           R"(,"status":"accepted","project":"\/work\/p","kind":"note","id":"mem-1",)"
           R"("createdAt":"2026-01-02T03:04:05Z","body":"line\nnext \u2603"})",
       kEntry.title},
      {"duplicate member: the last wins", "{" + membersWithTitle(title) + R"(,"title":"Later"})",
       "Later"},
      {"escaped key", "{" + membersWithTitle(title) + R"(,"\u0074itle":"Escaped"})", "Escaped"},
      {"extra string member", "{" + membersWithTitle(title) + R"(,"tags":"x"})", kEntry.title},
      {"extra member of another type", "{" + membersWithTitle(title) + R"(,"tags":[1,{"a":null}]})",
       kEntry.title},
      {"byte order mark", "\xEF\xBB\xBF{" + membersWithTitle(title) + "}", kEntry.title},
      {"title of another type", "{" + membersWithTitle("12") + "}", std::nullopt},
      {"a later duplicate of another type", "{" + membersWithTitle(title) + R"(,"title":null})",
       std::nullopt},
      {"missing member", R"({"id":"mem-1","kind":"note"})", std::nullopt},
      {"empty object", "{}", std::nullopt},
      {"array", "[" + title + "]", std::nullopt},
      {"text after the object", "{" + membersWithTitle(title) + "} x", std::nullopt},
      {"second object", "{" + membersWithTitle(title) + "}{}", std::nullopt},
      {"invalid UTF-8", "{" + membersWithTitle("\"\xC3\x28\"") + "}", std::nullopt},
      {"control character", "{" + membersWithTitle("\"a\tb\"") + "}", std::nullopt},
      {"cut short", kEntry.logRecord().substr(0, 40), std::nullopt},
      {"trailing comma", "{" + membersWithTitle(title) + ",}", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<MemoryEntry> read = MemoryEntry::fromLogRecord(c.record);
    // Once this holds, a record that was read also has an expected title, so the dereference below
    // has a value. A mismatch ends the test and the later rows do not run.
    ASSERT_EQ(read.has_value(), c.title.has_value()) << c.record;
    if (!read) continue;
    MemoryEntry expected = kEntry;
    expected.title = *c.title;
    EXPECT_EQ(*read, expected);
  }
}

}  // namespace
}  // namespace orvanel::knowledge
