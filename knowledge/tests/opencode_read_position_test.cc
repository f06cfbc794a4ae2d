// The leaf digests stored beside an OpenCode read's position: the text written is the
// compact JSON object it always was, and every JSON form of it reads back, while texts of
// another hash or a broken shape read as nothing.
#include "knowledge/opencode/opencode_read_position.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/json.h"

namespace orvanel::knowledge {
namespace {

using sqlite_log::LeafDigest;
using sqlite_log::TableLeafDigests;
using sqlite_log::TableLeaves;

OpenCodeReadPosition positionWithLeaves() {
  OpenCodeReadPosition position;
  position.roots = OpenCodeTableRoots{2, 3, 4};
  auto table = [](std::uint32_t firstPage, std::int64_t firstRowid) {
    TableLeafDigests digests;
    for (std::uint32_t i = 0; i < 3; ++i) {
      // A digest of one repeated hexadecimal digit but for a final "f".
      LeafDigest leaf{{}, firstRowid + 10 * i, firstRowid + 10 * i + 9};
      const auto digit = static_cast<std::uint8_t>(i + firstPage % 8);
      leaf.digest.fill(static_cast<std::uint8_t>(digit * 0x11));
      leaf.digest.back() = static_cast<std::uint8_t>(digit << 4 | 0x0f);
      digests.leaves.emplace_back(firstPage + i * 7, leaf);
    }
    return digests;
  };
  position.leaves = TableLeaves{{2, table(5, -20)}, {3, table(6, 1)}, {4, table(9, 100)}};
  // A table without leaves (a table with no rows yet) is an empty text.
  (*position.leaves)[4].leaves.clear();
  return position;
}

// The same object as a JSON writer lays it out.
Json leavesObject(const OpenCodeReadPosition& position, const char* digest) {
  return Json{{"digest", digest},
              {"session", sqlite_log::leafDigestsText(position.leaves->at(2))},
              {"message", sqlite_log::leafDigestsText(position.leaves->at(3))},
              {"part", sqlite_log::leafDigestsText(position.leaves->at(4))}};
}

TEST(OpenCodeLeavesText, IsTheCompactJsonObjectItWasAlways) {
  const OpenCodeReadPosition position = positionWithLeaves();
  EXPECT_EQ(position.leavesText(), leavesObject(position, kLeafDigestName).dump());
  EXPECT_EQ(OpenCodeReadPosition{}.leavesText(), "");
}

TEST(OpenCodeLeavesText, ReadsEveryJsonFormOfItAndNothingElse) {
  const OpenCodeReadPosition written = positionWithLeaves();
  const std::string compact = written.leavesText();
  // The message table's first page number, "6", spelt as an escape.
  std::string escaped = compact;
  const std::size_t message = escaped.find(R"("message":")") + 11;
  ASSERT_EQ(escaped[message], '6');
  escaped.replace(message, 1, R"(\u0036)");
  // The written object with one change made to it.
  auto changed = [&written](const std::function<void(Json&)>& change) {
    Json object = leavesObject(written, kLeafDigestName);
    change(object);
    return object.dump();
  };
  struct ReadCase {
    const char* name;
    std::string text;
    bool reads;
  };
  const std::vector<ReadCase> cases{
      {"as written", compact, true},
      {"laid out with blanks", leavesObject(written, kLeafDigestName).dump(2), true},
      {"a value spelt with an escape", escaped, true},
      {"taken by another hash", leavesObject(written, "sha1").dump(), false},
      {"without the hash's name", changed([](Json& object) { object.erase("digest"); }), false},
      {"a table missing", changed([](Json& object) { object.erase("part"); }), false},
      {"cut short", compact.substr(0, compact.size() - 3), false},
      {"followed by more", compact + " ", true},
      {"a leaf that is not page:digest:first:last",
       changed([](Json& object) { object["message"] = "5:abc:1:2"; }), false},
      {"not an object", "[]", false},
  };
  for (const ReadCase& test : cases) {
    SCOPED_TRACE(test.name);
    OpenCodeReadPosition read;
    read.roots = written.roots;
    EXPECT_EQ(read.readLeaves(test.text), test.reads);
    if (test.reads) {
      ASSERT_TRUE(read.leaves.has_value());
      EXPECT_EQ(*read.leaves, *written.leaves);
    } else {
      EXPECT_FALSE(read.leaves.has_value());
    }
  }
}

}  // namespace
}  // namespace orvanel::knowledge
