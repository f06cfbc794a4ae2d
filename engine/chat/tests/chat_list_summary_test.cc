/*
 * Checks when chat_list may answer from the summary file it keeps beside an archive instead of
 * reading the archive again. The test lists once so that the summary gets written, then falsifies
 * its message count to 7, changes one thing on disk and lists again. A count of 7 shows that the
 * summary was used, and a count of 1 shows that the archive itself was read. The cases run in
 * order in one folder, so each first removes the summary and writes the archive afresh.
 */
#include "engine/chat/chat_list_summary.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "engine/chat/chat_archive.h"
#include "engine/chat/tests/chat_test_home.h"

namespace orvanel::engine {
namespace {

constexpr char kId[] = "00000000000000000001";

class ChatListSummaryTest : public ChatHomeTest {
 protected:
  void SetUp() override { ASSERT_EQ(::chmod(scratch_.folder("chats").c_str(), 0700), 0); }

  std::string archivePath() const { return chats() + "/" + kId + ".json"; }
  std::string summaryPath() const { return chats() + "/." + kId + ".json.summary"; }

  // The content is fixed, so a rewrite has the same bytes and size, and only the file's identity
  // or times can give it away.
  std::string archiveBytes() const {
    const Json messages = Json::array({{{"line", 1}, {"raw_timestamp", "r"}, {"sender", "A"}, {"text", "x"}}});
    return writeJson({{"schema", "orvanel.chat.v1"}, {"id", kId}, {"name", "first"}, {"source_name", "first.txt"},
                      {"source_sha256", "x"}, {"ingested_at", "2024-01-12T10:00:00Z"}, {"messages", messages}})
        .value();
  }

  Json listed() {
    // The count of 1 also shows that the summary and the helper files left in the folder, .probe
    // and .elsewhere, are not taken for archives.
    const Json reply = ChatArchive::dispatch({{"op", "chat_list"}}, environment_, folders(), clock_);
    EXPECT_EQ(reply["count"], 1) << reply.dump();
    return reply["archives"][0];
  }

  static std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Makes the kept summary claim 7 messages, as if another file had been counted.
  void claimSevenMessages(const std::string& path) {
    Result<Json> kept = parseJsonDocument(contentOf(path));
    ASSERT_TRUE(kept) << contentOf(path);
    // Only the count changes. The rest of the kept document stays as the listing wrote it, so the
    // summary still fits its archive.
    kept.value()["summary"]["messages"] = 7;
    scratch_.write(std::filesystem::relative(path, scratch_.path("")).string(), writeJson(kept.value()).value());
  }
};

// An archive is parsed whole by its first listing only: later listings take the summary kept
// beside it, and only while the archive is the very file that summary was made from.
TEST_F(ChatListSummaryTest, ListingsTakeTheKeptSummaryOnlyOfTheFileItWasMadeFrom) {
  const Json expected = {{"id", kId}, {"name", "first"}, {"messages", 1}, {"ingested_at", "2024-01-12T10:00:00Z"},
                         {"source_name", "first.txt"}};
  // An ASSERT inside apply leaves only the lambda, and the loop below still goes on to its second
  // listing.
  struct Case {
    const char* change;
    std::function<void()> apply;
  };
  const std::vector<Case> cases = {
      {"nothing", [] {}},
      {"the archive replaced by a new file of the same bytes",
       [&] {
         const std::string staged = chats() + "/staged";
         std::ofstream(staged, std::ios::binary) << archiveBytes();
         ASSERT_EQ(std::rename(staged.c_str(), archivePath().c_str()), 0);
       }},
      {"the archive rewritten in place with its times put back",
       [&] {
         // Inode, size and modification time all end up as before. What still differs is the
         // change time, which utimensat cannot set back.
         struct stat before {};
         ASSERT_EQ(::stat(archivePath().c_str(), &before), 0);
         // File times are coarse: the rewrite waits until a change is stamped later.
         const std::string probe = chats() + "/.probe";
         struct stat stamped {};
         do {
           std::ofstream(probe, std::ios::trunc) << "x";
           ASSERT_EQ(::stat(probe.c_str(), &stamped), 0);
         } while (stamped.st_ctim.tv_sec == before.st_ctim.tv_sec && stamped.st_ctim.tv_nsec == before.st_ctim.tv_nsec);
         std::ofstream(archivePath(), std::ios::binary | std::ios::trunc) << archiveBytes();
         // utimensat takes the access time first and the modification time second.
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, archivePath().c_str(), times, 0), 0);
       }},
      {"the kept summary damaged", [&] { std::ofstream(summaryPath(), std::ios::trunc) << "{"; }},
      {"the kept summary a link to a claim of the same file",
       [&] {
         // The link leads to the same claim of 7 that the "nothing" case accepts, yet 1 is
         // expected: a summary reached through a link does not count.
         const std::string elsewhere = chats() + "/.elsewhere";
         ASSERT_EQ(std::rename(summaryPath().c_str(), elsewhere.c_str()), 0);
         ASSERT_EQ(::symlink(elsewhere.c_str(), summaryPath().c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // This removes a link itself and not its target, and does nothing when no summary exists yet,
    // as in the first case.
    std::filesystem::remove(summaryPath());
    scratch_.write(std::string("chats/") + kId + ".json", archiveBytes());
    // An archive with no summary yet (one stored before summaries were kept) is read whole.
    ASSERT_EQ(listed(), expected);
    struct stat kept {};
    // lstat looks at the entry itself, so a link could not pass with its target's mode. The mask
    // drops the file type and keeps the permission bits.
    ASSERT_EQ(::lstat(summaryPath().c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 07777, 0600u);
    // The claim has to come before the change: afterwards the damaged summary would no longer
    // parse, and the link case would have no claim to move.
    claimSevenMessages(summaryPath());
    c.apply();
    Json again = expected;
    if (std::string(c.change) == "nothing") again["messages"] = 7;
    EXPECT_EQ(listed(), again);
  }
  // What a listing found unlisted stays unlisted, and the archive mended is listed.
  std::filesystem::remove(summaryPath());
  std::filesystem::remove(archivePath());
  scratch_.write(std::string("chats/") + kId + ".json", R"({"messages":[1]})");
  // The second round lists after whatever the first one kept about this archive, and must come to
  // the same answer.
  for (int listing = 0; listing < 2; ++listing) {
    SCOPED_TRACE(listing);
    EXPECT_EQ(ChatArchive::dispatch({{"op", "chat_list"}}, environment_, folders(), clock_)["count"], 0);
  }
  std::filesystem::remove(archivePath());
  scratch_.write(std::string("chats/") + kId + ".json", archiveBytes());
  EXPECT_EQ(listed()["messages"], 1);
}

}  // namespace
}  // namespace orvanel::engine
