/*
 * Drives chat export from ingest to the written file: a chat text goes through
 * ChatArchive::dispatch, the archive id in the reply names the archive in later export requests,
 * and replies are compared as whole JSON values. Files are read back from disk and held against
 * literal text or the output of chatExportBytes. That function is also called directly on
 * hand-made archives, and replaceFileVerified is given read-back functions that spoil the copy, to
 * show that the target keeps its old content.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/json_reader.h"
#include "base/private_file.h"
#include "base/sha256.h"
#include "base/json_writer.h"
#include "engine/chat/chat_archive.h"
#include "engine/chat/tests/chat_fixtures.h"
#include "engine/chat/tests/chat_test_home.h"

namespace orvanel::engine {
namespace {

using namespace chat_fixtures;

class ChatExportTest : public ChatHomeTest {
 protected:
  // An export needs an archive id, so tests call this first. It uses EXPECT because a fatal gtest
  // assertion cannot stand in a function that returns a value; a failed ingest is recorded and the
  // test goes on with an empty id.
  std::string ingest(const std::string& name, const std::string& text) {
    const Json reply = ChatArchive::dispatch({{"op", "chat_ingest"}, {"path", scratch_.write(name, text)}}, environment_, folders(), clock_);
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    return reply.value("archive_id", "");
  }
  // A null format is left out of the request altogether, so the choice made without the field can
  // be tested.
  Json exportTo(const std::string& id, const std::string& output, const Json& format = Json()) {
    Json request = {{"op", "chat_export"}, {"id", id}, {"output", output}};
    if (!format.is_null()) request["format"] = format;
    return ChatArchive::dispatch(request, environment_, folders(), clock_);
  }
  // Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty string.
  static std::string contentOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  static Json error(const std::string& code, const std::string& message) {
    return {{"ok", false}, {"protocol", "orvanel.local.v1"}, {"error", {{"code", code}, {"message", message}}}};
  }
};

TEST_F(ChatExportTest, WritesMarkdownCsvAndJsonAndAnswersTheirDigest) {
  const std::string id = ingest("ios-24h.txt", ios24h());
  scratch_.folder("out");
  struct Case {
    std::string format;
    std::string expected;
  };
  // The heading is the ingested file's name without its extension. South Desk's message spans four
  // lines, one of them blank: Markdown joins them with <br> and escapes the asterisks and the
  // backslash, while CSV keeps the line breaks inside the quotes. The invisible marks of the
  // fixture are absent from both.
  const std::vector<Case> cases = {
      {"md",
       "# ios-24h\n\n"
       "- **Trip Planning** (2024-01-12T10:15:29Z): Messages and calls are end-to-end encrypted.\n"
       "- **North Desk** (2024-01-12T10:15:30Z): Hello\n"
       "- **South Desk** (2024-01-12T10:16:02Z): Hi: there<br>bring the \\*maps\\*<br><br>and a \\\\backslash\n"
       "- **North Desk** (2024-01-12T10:17:45Z): <attached: 00000012-PHOTO-2024-01-12-10-17-45.jpg>\n"},
      {"csv",
       "timestamp,sender,text\n"
       "\"2024-01-12T10:15:29Z\",\"Trip Planning\",\"Messages and calls are end-to-end encrypted.\"\n"
       "\"2024-01-12T10:15:30Z\",\"North Desk\",\"Hello\"\n"
       "\"2024-01-12T10:16:02Z\",\"South Desk\",\"Hi: there\nbring the *maps*\n\nand a \\backslash\"\n"
       "\"2024-01-12T10:17:45Z\",\"North Desk\",\"<attached: 00000012-PHOTO-2024-01-12-10-17-45.jpg>\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string output = scratch_ / ("out/i." + c.format);
    // The folder x does not exist, so the path must be normalized as text before it is opened; the
    // reply then names the short form, out/i.md for the first row.
    const Json reply = exportTo(id, scratch_ / ("out/./x/../i." + c.format), c.format);
    EXPECT_EQ(reply, Json({{"ok", true}, {"protocol", "orvanel.local.v1"}, {"operation", "chat_export"},
                           {"archive_id", id}, {"format", c.format}, {"output", output},
                           {"bytes", c.expected.size()}, {"sha256", sha256(c.expected)}, {"verified", true}}));
    EXPECT_EQ(contentOf(output), c.expected);
  }
  const Json json = exportTo(id, scratch_ / "out/i.json");
  EXPECT_EQ(json["format"], "json");
  const std::string written = contentOf(scratch_ / "out/i.json");
  EXPECT_EQ(parseJsonDocument(written).value(), ChatArchive::load(id, environment_, folders()).value());
  // Equal parsed values would allow another layout, so the bytes are compared with the pretty
  // style too.
  EXPECT_EQ(written, writeJson(ChatArchive::load(id, environment_, folders()).value(), JsonStyle::kPretty).value());
}

TEST(ChatExportBytes, EscapesAndFillsWhatARecordLacks) {
  // The first record has no timestamp, so its raw one stands in. In the third, the numbers 5 and 7
  // count as absent because they are not strings. Markdown then names the sender System, while CSV
  // leaves the field empty and doubles inner quotes.
  const Json archive = {{"messages", Json::array({
                                         {{"sender", "a*b\\c"}, {"text", "say \"hi\"\n*"}, {"raw_timestamp", "12/1/24"}},
                                         {{"text", "joined"}},
                                         {{"timestamp", 5}, {"sender", 7}},
                                     })}};
  EXPECT_EQ(chatExportBytes(archive, "md").value(),
            "# WhatsApp chat\n\n"
            "- **a\\*b\\\\c** (12/1/24): say \"hi\"<br>\\*\n"
            "- **System** (): joined\n"
            "- **System** (): \n");
  EXPECT_EQ(chatExportBytes(archive, "csv").value(),
            "timestamp,sender,text\n"
            "\"12/1/24\",\"a*b\\c\",\"say \"\"hi\"\"\n*\"\n"
            "\"\",\"\",\"joined\"\n"
            "\"\",\"\",\"\"\n");
  // Messages that are not a list give no rows, but the heading or column line is still written.
  // The name goes into the heading unescaped.
  const Json empty = {{"name", "*n*"}, {"messages", "not a list"}};
  EXPECT_EQ(chatExportBytes(empty, "md").value(), "# *n*\n\n");
  EXPECT_EQ(chatExportBytes(empty, "csv").value(), "timestamp,sender,text\n");
}

TEST_F(ChatExportTest, RefusesBadRequestsInOrder) {
  const std::string id = ingest("ios-24h.txt", ios24h());
  const std::string pathMessage = "chat export requires an archive id and absolute output path";
  struct Case {
    std::string name;
    Json request;
    Json reply;
  };
  // Rows with two faults pin the order of the checks. A bad id with a bad format gets the path
  // message, so id and path come before format; an unknown archive with a missing parent gets the
  // load error, so the archive is loaded before the folder is looked at.
  const std::vector<Case> cases = {
      {"upper-case format", {{"id", id}, {"output", scratch_ / "a.json"}, {"format", "JSON"}},
       error("invalid_chat_export", "format must be json, md, or csv")},
      {"relative output", {{"id", id}, {"output", "rel.md"}}, error("invalid_chat_export", pathMessage)},
      {"bad id and format", {{"id", "x"}, {"output", scratch_ / "a.json"}, {"format", "pdf"}},
       error("invalid_chat_export", pathMessage)},
      {"no output", {{"id", id}}, error("invalid_chat_export", pathMessage)},
      {"missing parent", {{"id", id}, {"output", scratch_ / "missing/x.csv"}},
       error("chat_export_parent_missing", "the export parent directory does not exist")},
      {"unknown archive and missing parent", {{"id", "0123456789abcdef0123"}, {"output", scratch_ / "missing/x.csv"}},
       error("chat_export_failed", "No such file or directory")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json request = c.request;
    request["op"] = "chat_export";
    EXPECT_EQ(ChatArchive::dispatch(request, environment_, folders(), clock_), c.reply);
  }
  // A refused export must not create the missing parent.
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "missing"));
  // A parent that is a regular file gets another code than a parent that is missing.
  const std::string file = scratch_.write("plain", "x");
  EXPECT_EQ(exportTo(id, file + "/x.csv")["error"]["code"], "chat_export_failed");
}

TEST_F(ChatExportTest, WritesANewFileOwnerOnlyWhateverTheUmaskAndNeverReplacesOne) {
  const std::string id = ingest("ios-24h.txt", ios24h());
  scratch_.folder("out");
  // Mask 0 strips nothing, so the mode must come from the writer. Mask 0277 would cut a requested
  // 0600 down to 0400, so the mode has to be set regardless of the mask. In decimal the masks name
  // the files 0.csv and 191.csv.
  for (const mode_t mask : {mode_t{0}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    const std::string output = scratch_ / ("out/" + std::to_string(mask) + ".csv");
    // The umask belongs to the whole process, so it is put back before the ASSERT below can leave
    // the test early.
    const mode_t previous = ::umask(mask);
    const Json first = exportTo(id, output, "csv");
    const Json second = exportTo(id, output, "csv");
    ::umask(previous);
    EXPECT_EQ(first["ok"], true) << first;
    EXPECT_EQ(second, error("chat_export_failed", "create " + output + ": File exists"));
    // Read after the second, refused export, so this also shows that the first file was left as it
    // was.
    EXPECT_EQ(contentOf(output), chatExportBytes(ChatArchive::load(id, environment_, folders()).value(), "csv").value());
    struct stat info {};
    ASSERT_EQ(::stat(output.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
  }
  // One file per mask: neither the successful nor the refused exports leave a temporary file
  // behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch_ / "out"), std::filesystem::directory_iterator()), 2);
}

// A file layer that hands back other bytes than were written, or fails to read.
Result<std::string, int> alteredReadBack(int fd, std::size_t expectedSize) {
  // Flipping the lowest bit of the first byte turns "new content" into "oew content". The length
  // stays the same, so only comparing the bytes can tell.
  Result<std::string, int> bytes = readStagedCopy(fd, expectedSize);
  if (!bytes || bytes.value().empty()) return bytes;
  std::string changed = bytes.value();
  changed[0] = static_cast<char>(changed[0] ^ 1);
  return changed;
}
// Of the 11 bytes in "new content" this returns the first 5, "new c". They are a true prefix, so a
// comparison must also look at the length.
Result<std::string, int> shortReadBack(int fd, std::size_t expectedSize) {
  Result<std::string, int> bytes = readStagedCopy(fd, expectedSize);
  if (!bytes) return bytes;
  return bytes.value().substr(0, bytes.value().size() / 2);
}
Result<std::string, int> failingReadBack(int, std::size_t) { return EIO; }

TEST(VerifiedReplacement, PublishesOnlyBytesThatReadBackTheSame) {
  test_support::TempDirectory scratch("orvanel-verified-");
  const std::string target = scratch.write("target", "old");
  // Altered and short copies carry no system error of their own, yet they must be reported as EIO
  // in the write step, just like a failed read.
  for (const StagedReadBack readBack : {alteredReadBack, shortReadBack, failingReadBack}) {
    const Status<FileReplaceError> written = replaceFileVerified(target, "new content", readBack);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().step, FileReplaceError::Step::kWrite);
    EXPECT_EQ(written.error().error, EIO);
    std::ifstream file(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "old");
    // The target is the one entry left, so the staged copy was removed after the failure.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()), std::filesystem::directory_iterator()), 1);
  }
  ASSERT_TRUE(replaceFileVerified(target, "new content").ok());
  std::ifstream file(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "new content");
  const Status<FileReplaceError> noFolder = replaceFileVerified(scratch / "missing/file", "x");
  ASSERT_FALSE(noFolder.ok());
  EXPECT_EQ(noFolder.error().step, FileReplaceError::Step::kCreate);
  EXPECT_FALSE(std::filesystem::exists(scratch / "missing"));
}

}  // namespace
}  // namespace orvanel::engine
