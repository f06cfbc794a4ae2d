/*
 * Drives the chat archive from request to stored file. Most cases write an export into a scratch
 * folder, pass it to `dispatch` or `ingest`, compare the JSON reply, and then load the archive
 * back by the id that reply gives. The environment, folders, clock and scratch space come from the
 * fixture's base class, while the plain `TEST` cases call the parsing and id functions without it.
 * Expected timestamps repeat the wall-clock digits followed by "Z", so they hold only where the
 * process's time zone matches UTC on those dates. The zip cases also need /usr/bin/zip on the
 * machine.
 */
#include "engine/chat/chat_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/sha256.h"
#include "base/simulated_clock.h"
#include "base/testing/refused_paths.h"
#include "engine/chat/tests/chat_fixtures.h"
#include "engine/chat/tests/chat_test_home.h"

namespace orvanel::engine {
namespace {

using namespace chat_fixtures;

Json ingestRequest(const std::string& path) { return {{"op", "chat_ingest"}, {"path", path}}; }

// A folder that does not exist counts as 0, so the refusal tests hold whether or not the archive
// folder was ever made. Every entry counts, so a temporary file left behind would show up too.
std::size_t fileCount(const std::string& folder) {
  std::error_code ignored;
  if (!std::filesystem::exists(folder, ignored)) return 0;
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                std::filesystem::directory_iterator()));
}

class ChatArchiveTest : public ChatHomeTest {
 protected:
  // Goes through `ChatArchive::load` instead of reading the file, so a stored archive must also
  // satisfy its own reader. A failed load is recorded as a test failure and yields a default
  // `Json`.
  Json storedArchive(const std::string& id) {
    const Result<Json> archive = ChatArchive::load(id, environment_, folders());
    EXPECT_TRUE(archive.ok()) << (archive ? "" : archive.error());
    return archive ? archive.value() : Json();
  }
};

TEST(ChatArchiveIds, AcceptsTwentyHexadecimalDigitsOnly) {
  struct Case {
    Json value;
    std::optional<std::string> id;
  };
  // The third case writes its first two digits as fullwidth characters (U+FF10, U+FF21): they
  // count as digits and the letter is lowercased to U+FF41. Its literals are split because a
  // hexadecimal escape would swallow the "23" after it. The others have 19 digits, 21 digits, a
  // "g", 19 digits followed by a combining accent, and a number whose value has twenty digits but
  // is no string.
  const std::vector<Case> cases = {
      {"0123456789abcdef0123", "0123456789abcdef0123"},
      {"0123456789ABCDEF0123", "0123456789abcdef0123"},
      {"\xEF\xBC\x90\xEF\xBC\xA1" "23456789abcdef0123", "\xEF\xBC\x90\xEF\xBD\x81" "23456789abcdef0123"},
      {"0123456789abcdef012", std::nullopt},
      {"0123456789abcdef01234", std::nullopt},
      {"0123456789abcdeg0123", std::nullopt},
      {"0123456789abcdef012\xCC\x81", std::nullopt},
      {12345678901234567890.0, std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(ChatArchive::safeID(&c.value), c.id);
  }
  // A null pointer is the request without the key, as distinct from the JSON null in the table.
  EXPECT_EQ(ChatArchive::safeID(nullptr), std::nullopt);
}

TEST_F(ChatArchiveTest, TheFolderComesFromAnAbsoluteChatHomeOnly) {
  EXPECT_EQ(ChatArchive::root(environment_, folders()), chats());
  // Neither an empty nor a relative value is taken as a folder: both fall back to the default
  // below the home folder.
  for (const char* value : {"", "relative/chats"}) {
    environment_["ORVANEL_CHAT_HOME"] = value;
    EXPECT_EQ(ChatArchive::root(environment_, folders()), scratch_ / "home/.local/share/orvanel/chats");
  }
  // The path comes back normalized: "." and "b/.." are resolved and the final slash is dropped.
  environment_["ORVANEL_CHAT_HOME"] = scratch_ / "a/./b/../chats/";
  EXPECT_EQ(ChatArchive::root(environment_, folders()), scratch_ / "a/chats");
}

TEST_F(ChatArchiveTest, ReadsOnlyOwnedRegularFilesWithinTheCap) {
  const std::string victim = scratch_.write("victim.txt", "secret");
  // The cap of 100 is far above the victim's six bytes, so size cannot be what refuses a path
  // leading to it.
  for (const std::string& path : test_support::refusedPrivatePaths(scratch_, victim)) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(ChatArchive::readOwnedRegularFile(path, 100).ok());
  }
  // "secret" is six bytes long: a cap of 6 still reads it and a cap of 5 does not, so the bound is
  // inclusive.
  EXPECT_EQ(ChatArchive::readOwnedRegularFile(victim, 6).value(), "secret");
  const Result<std::string> tooBig = ChatArchive::readOwnedRegularFile(victim, 5);
  ASSERT_FALSE(tooBig.ok());
  EXPECT_EQ(tooBig.error(), "larger than 5 bytes");
}

TEST_F(ChatArchiveTest, IngestsAnIosExportIntoAPrivateArchive) {
  const std::string path = scratch_.write("fx/ios-24h.txt", ios24h());
  const Json reply = ChatArchive::dispatch(ingestRequest(path), environment_, folders(), clock_);
  // The id is the first 20 hexadecimal digits of the hash over path, NUL and text. A path cannot
  // hold a NUL, so path and text cannot run into each other. The NUL is built by count because
  // appending the literal "\0" would add nothing.
  const std::string id = sha256(path + std::string(1, '\0') + ios24h()).substr(0, 20);
  // The whole reply is compared, so an extra key fails as well. The name is the file's name
  // without its extension. The group's own name counts as a participant, as sender of the
  // encryption notice, and stands last although it speaks first: the list is not in order of
  // appearance.
  EXPECT_EQ(reply, Json({{"ok", true},
                         {"protocol", "orvanel.local.v1"},
                         {"operation", "chat_ingest"},
                         {"archive_id", id},
                         {"name", "ios-24h"},
                         {"messages", 4},
                         {"participants", {"North Desk", "South Desk", "Trip Planning"}},
                         {"source_owned", true},
                         {"local_only", true},
                         {"complete", true},
                         {"header_like_lines", 4},
                         {"undated_records", 0},
                         {"leading_lines", 0}}));
  const Json archive = storedArchive(id);
  EXPECT_EQ(archive["schema"], "orvanel.chat.v1");
  EXPECT_EQ(archive["id"], id);
  EXPECT_EQ(archive["source_name"], "ios-24h.txt");
  EXPECT_EQ(archive["source_sha256"], sha256(ios24h()));
  // Schema, id, name, source name, source hash, ingest time and messages make seven; the count
  // catches a key added unnoticed.
  EXPECT_EQ(archive.size(), 7u);
  const Json expected = parseJsonDocument(R"j([
    {"line":1,"raw_timestamp":"12/01/2024, 10:15:29","sender":"Trip Planning","text":"Messages and calls are end-to-end encrypted.","timestamp":"2024-01-12T10:15:29Z"},
    {"line":2,"raw_timestamp":"12/01/2024, 10:15:30","sender":"North Desk","text":"Hello","timestamp":"2024-01-12T10:15:30Z"},
    {"line":3,"raw_timestamp":"12/01/2024, 10:16:02","sender":"South Desk","text":"Hi: there\nbring the *maps*\n\nand a \\backslash","timestamp":"2024-01-12T10:16:02Z"},
    {"line":7,"raw_timestamp":"12/01/2024, 10:17:45","sender":"North Desk","text":"<attached: 00000012-PHOTO-2024-01-12-10-17-45.jpg>","timestamp":"2024-01-12T10:17:45Z"}])j")
                            .value();
  EXPECT_EQ(archive["messages"], expected);
  struct stat folder {}, file {};
  ASSERT_EQ(::stat(chats().c_str(), &folder), 0);
  ASSERT_EQ(::stat((chats() + "/" + id + ".json").c_str(), &file), 0);
  // The mask 07777 takes in the set-id and sticky bits too, so the modes must be exactly these.
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  EXPECT_EQ(file.st_mode & 07777, 0600u);

  // Again, and with a name: the same archive is replaced, never doubled.
  EXPECT_EQ(ChatArchive::dispatch(ingestRequest(path), environment_, folders(), clock_)["archive_id"], id);
  // The name is no part of the id, so giving one rewrites the stored archive under the same file
  // name and the folder still holds one file.
  Json named = ingestRequest(path);
  named["name"] = "Trip";
  const Json renamed = ChatArchive::dispatch(named, environment_, folders(), clock_);
  EXPECT_EQ(renamed["archive_id"], id);
  EXPECT_EQ(renamed["name"], "Trip");
  EXPECT_EQ(fileCount(chats()), 1u);
  // The same text elsewhere is another archive.
  const std::string copy = scratch_.write("fx/copy/ios-24h.txt", ios24h());
  // Text and file name are equal here and only the folder differs, which shows that the full path
  // goes into the id.
  EXPECT_NE(ChatArchive::dispatch(ingestRequest(copy), environment_, folders(), clock_)["archive_id"], id);
  EXPECT_EQ(fileCount(chats()), 2u);
}

// The archive file is written straight from the records; it must stay the very text the JSON
// writer gives for the archive object, whatever the messages hold.
TEST(ChatArchiveText, IsTheWritersTextOfTheArchiveObject) {
  // The fields of an archive other than its messages. The quotes in the name make the header
  // fields go through escaping as well as the message texts.
  const std::map<std::string, std::string> fields = {
      {"schema", "orvanel.chat.v1"}, {"id", "0123456789abcdef0123"}, {"name", "a/b \"q\""},
      {"source_name", "x.txt"},      {"source_sha256", "ff"},       {"ingested_at", "2024-01-12T10:15:29Z"}};
  // These texts cover what a hand-written JSON string can get wrong: control bytes, tabs, quotes,
  // backslashes, "</", CR LF breaks, right-to-left text with invisible marks, and a last line with
  // no break. The last export fills a line with `kChatLineLimit` quotes after its header, so the
  // line is cut and every quote that remains needs escaping.
  const std::vector<std::string> exports = {
      ios24h(),
      android24h(),
      androidEs() + androidDe(),
      "(before)\n12/01/2024, 10:20 - A: x\n\n  y \x01\t\"z\"\\ </\r\n12/01/2024, 10:20 - B: same minute\n",
      std::string("12/01/2024, 10:21 - ") + kLrm + "A\xE2\x80\x8F: \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85" + kNnbsp + "\n",
      "12/01/2024, 10:22 - Someone left\n12/01/2024, 10:23 - A: last, no line feed",
      "no message here\n",
      "12/01/2024, 10:24 - A: " + std::string(kChatLineLimit, '"') + "\n\"cont\" \\ </\n",
  };
  for (const std::string& text : exports) {
    SCOPED_TRACE(text);
    Json archive = Json::object();
    for (const auto& [key, value] : fields) archive[key] = value;
    const Json records = ChatArchive::parse(text, chatToday(SystemClock()));
    archive["messages"] = records;
    // Two routes to the same bytes: `archiveText` goes straight from the export text, while the
    // expected value parses it to records and hands the whole object to the JSON writer. A change
    // to the record format in one route must be made in the other.
    const ChatArchiveText written = ChatArchive::archiveText(fields, text, chatToday(SystemClock()));
    EXPECT_EQ(written.bytes, writeJson(archive).value());
    EXPECT_EQ(written.messages, static_cast<std::int64_t>(records.size()));
    std::vector<std::string> senders;
    // The senders are compared as a list, so `archiveText` must give them in the order
    // `participantCounts` does, not merely the same set.
    for (const auto& [sender, count] : ChatArchive::participantCounts(records)) senders.push_back(sender);
    EXPECT_EQ(written.participants, senders);
  }
}

// A line past the bound keeps its start up to the bound, on a character boundary, and the
// marker; the lines after it are read as ever.
TEST(ChatArchiveLines, ALineLongerThanTheBoundIsCutWithAMarker) {
  const std::string head = "[12/01/2024, 10:15:30] Ab: ";  // 27 bytes: odd, so the bound falls inside an accent
  const std::string marker(kChatLineCutMarker);
  struct Case {
    std::string name;
    std::string text;
    std::string expected;  // the first record's text
  };
  // The bound covers the whole line, header included but without its line break, so the text is
  // sized to what the header leaves over.
  const std::string exact(kChatLineLimit - head.size(), 'x');
  const std::string over(kChatLineLimit - head.size(), 'y');
  std::string accents;  // two-byte characters; the bound falls inside one of them
  while (head.size() + accents.size() < kChatLineLimit + 10) accents += "\xC3\xA9";
  // Halving and doubling rounds down to whole two-byte characters: with room for 101 bytes, 50
  // accents or 100 bytes are kept and the split one is dropped.
  const std::size_t keptAccents = (kChatLineLimit - head.size()) / 2 * 2;
  // In the second case the single "z" is over the bound and is replaced by the marker, which comes
  // on top of the kept bytes and takes no room from them. The last case shows that the bound
  // applies to each line and not to the record: its middle line is cut, and "d" after it is kept.
  const std::vector<Case> cases = {
      {"exactly the bound", head + exact + "\n", exact + "\n"},
      {"one byte over", head + over + "z\n", over + marker + "\n"},
      {"inside a character", head + accents, accents.substr(0, keptAccents) + marker},
      {"continuation line", head + "a\n" + std::string(kChatLineLimit + 1, 'c') + "\nd",
       "a\n" + std::string(kChatLineLimit, 'c') + marker + "\nd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The added break matters for the expected texts: a case that already ends in "\n" gains an
    // empty continuation line, which is why its record ends in "\n". The second header proves that
    // reading goes on after a cut.
    const Json records = ChatArchive::parse(c.text + "\n[12/01/2024, 10:16:00] B: next", chatToday(SystemClock()));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["text"].get<std::string>(), c.expected);
    EXPECT_EQ(records[1]["text"], "next");
    EXPECT_EQ(records[1]["sender"], "B");
  }
}

TEST_F(ChatArchiveTest, ReadsAndroidFormsAndLocales) {
  struct Case {
    std::string name;
    std::string text;
    Json messages;
  };
  // The order of day and month depends on the file. "1/2/24, 3:04 PM" in the US export is 2
  // January, but "12/1/24, 3:04 PM" in fault-3 is 12 January, because "31/12/24" in the same file
  // can only put the day first. In the last case a sender made of blanks is no sender: the key is
  // absent and the colon stays in the text.
  const std::vector<Case> cases = {
      {"android-24h.txt", android24h(),
       parseJsonDocument(R"j([
        {"line":1,"raw_timestamp":"","text":"(exported)"},
        {"line":2,"raw_timestamp":"12/01/2024, 10:20","text":"Messages and calls are end-to-end encrypted. No one outside of this chat can read them.","timestamp":"2024-01-12T10:20:00Z"},
        {"line":3,"raw_timestamp":"12/01/2024, 10:21","sender":"North Desk","text":"IMG-20240112-WA0001.jpg (file attached)","timestamp":"2024-01-12T10:21:00Z"},
        {"line":4,"raw_timestamp":"12/01/2024, 10:22","sender":"South Desk","text":"<Media omitted>","timestamp":"2024-01-12T10:22:00Z"},
        {"line":5,"raw_timestamp":"12/01/2024, 10:25","text":"South Desk changed this group's icon","timestamp":"2024-01-12T10:25:00Z"}])j")
           .value()},
      {"android-12h-us.txt",
       std::string("1/2/24, 3:04") + kNnbsp + "PM - North Desk: Meet at 5?\n1/2/24, 3:09" + kNnbsp +
           "PM - South Desk: Yes\n",
       parseJsonDocument(R"j([
        {"line":1,"raw_timestamp":"1/2/24, 3:04 PM","sender":"North Desk","text":"Meet at 5?","timestamp":"2024-01-02T15:04:00Z"},
        {"line":2,"raw_timestamp":"1/2/24, 3:09 PM","sender":"South Desk","text":"Yes","timestamp":"2024-01-02T15:09:00Z"}])j")
           .value()},
      {"android-es.txt", androidEs(),
       parseJsonDocument(R"j([
        {"line":1,"raw_timestamp":"12/1/24, 3:04 p. m.","sender":"North Desk","text":"Hola","timestamp":"2024-01-12T15:04:00Z"},
        {"line":2,"raw_timestamp":"12/1/24, 3:06 p. m.","sender":"South Desk","text":"¿Qué tal?","timestamp":"2024-01-12T15:06:00Z"}])j")
           .value()},
      {"fault-3.txt", "31/12/24, 21:05 - North Desk: a\n12/1/24, 3:04 PM - South Desk: b",
       parseJsonDocument(R"j([
        {"line":1,"raw_timestamp":"31/12/24, 21:05","sender":"North Desk","text":"a","timestamp":"2024-12-31T21:05:00Z"},
        {"line":2,"raw_timestamp":"12/1/24, 3:04 PM","sender":"South Desk","text":"b","timestamp":"2024-01-12T15:04:00Z"}])j")
           .value()},
      {"blank-sender.txt", "[1/1/2024, 9:00] \t : x\r\n",
       parseJsonDocument(R"j([{"line":1,"raw_timestamp":"1/1/2024, 9:00","text":": x","timestamp":"2024-01-01T09:00:00Z"}])j").value()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json reply = ChatArchive::dispatch(ingestRequest(scratch_.write(c.name, c.text)), environment_, folders(), clock_);
    // Stops the test on a refusal, since the next line reads an `archive_id` that only a
    // successful reply has.
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(storedArchive(reply["archive_id"].get<std::string>())["messages"], c.messages);
  }
}

// No line is lost: the lines before the first header make a record, system lines stay
// records of their own, continuation lines stay text whatever they hold, and the answer
// tells how much of the export was understood.
TEST_F(ChatArchiveTest, IngestKeepsEveryLineAndSaysHowMuchItUnderstood) {
  // Invisible direction marks that wrap a phone number. One header below has both and the other
  // only the opening mark; both must give the same sender, "+1 555 0100", or one person would be
  // listed twice.
  const std::string lre = "\xE2\x80\xAA";  // U+202A
  const std::string pdf = "\xE2\x80\xAC";  // U+202C
  const std::string whole = "Chat with Ana\n(exported by hand)\n"
                            "18/03/2022, 14:56 - " + lre + "+1 555 0100" + pdf + ": hello\n"
                            "see you at 10:30, ok - bring: keys\n"
                            "and [18/03/2022, 14:57] Bob: pasted\n"
                            "18/03/2022, 14:58 - " + lre + "+1 555 0100: again\n"
                            "18/03/2022, 14:59 - Bob added Cy\n"
                            "31/02/2022, 15:00 - Bob: never dated\n";
  Json reply = ChatArchive::dispatch(ingestRequest(scratch_.write("whole.txt", whole)), environment_, folders(), clock_);
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(reply["messages"], 5);
  EXPECT_EQ(reply["participants"], Json({"+1 555 0100", "Bob"}));
  EXPECT_EQ(reply["leading_lines"], 2);
  // Counts the header with the impossible date 31/02/2022, whose record keeps its raw timestamp
  // but gets no "timestamp". The leading record has no date either, yet it is reported under
  // `leading_lines` instead.
  EXPECT_EQ(reply["undated_records"], 1);
  EXPECT_EQ(reply["header_like_lines"], 4);
  EXPECT_EQ(reply["complete"], true);
  EXPECT_EQ(storedArchive(reply["archive_id"].get<std::string>())["messages"], parseJsonDocument(R"j([
    {"line":1,"raw_timestamp":"","text":"Chat with Ana\n(exported by hand)"},
    {"line":3,"raw_timestamp":"18/03/2022, 14:56","sender":"+1 555 0100","text":"hello\nsee you at 10:30, ok - bring: keys\nand [18/03/2022, 14:57] Bob: pasted","timestamp":"2022-03-18T14:56:00Z"},
    {"line":6,"raw_timestamp":"18/03/2022, 14:58","sender":"+1 555 0100","text":"again","timestamp":"2022-03-18T14:58:00Z"},
    {"line":7,"raw_timestamp":"18/03/2022, 14:59","text":"Bob added Cy","timestamp":"2022-03-18T14:59:00Z"},
    {"line":8,"raw_timestamp":"31/02/2022, 15:00","sender":"Bob","text":"never dated"}])j").value());

  // Most header-like lines in a shape no phone writes: the one record read is kept, and
  // the answer says the export was not understood.
  const std::string odd = "12/01/2024, 10:00 - A: x\n2024.01.12 10:01 A: y\n2024.01.12 10:02 A: z\n"
                          "2024.01.12 10:03 A: w\n";
  reply = ChatArchive::dispatch(ingestRequest(scratch_.write("odd.txt", odd)), environment_, folders(), clock_);
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  // One header out of four was read, and that is still an `ok` reply with a stored archive; a
  // caller learns of the poor reading from `complete`.
  EXPECT_EQ(reply["messages"], 1);
  EXPECT_EQ(reply["header_like_lines"], 4);
  EXPECT_EQ(reply["complete"], false);
}

TEST_F(ChatArchiveTest, AByteOrderMarkIsNoPartOfTheText) {
  const std::string plain = androidDe();
  // Starts with the little-endian mark. Following each byte with a zero gives correct UTF-16 for
  // ASCII alone, so the `androidDe` fixture has to stay ASCII.
  std::string utf16 = "\xFF\xFE";
  for (const char c : plain) {
    utf16 += c;
    utf16 += '\0';
  }
  std::vector<Json> messages;
  // All three encodings are written to the same path in turn, so the path adds the same part to
  // the id and any difference would come from the text.
  for (const std::string& bytes : {plain, "\xEF\xBB\xBF" + plain, utf16}) {
    const std::string path = scratch_.write("de.txt", bytes);
    const Json reply = ChatArchive::dispatch(ingestRequest(path), environment_, folders(), clock_);
    ASSERT_EQ(reply["messages"], 2) << reply.dump();
    const Json archive = storedArchive(reply["archive_id"].get<std::string>());
    // The hash is taken over the decoded text without its mark, not over the file's bytes. The
    // same export saved in another encoding therefore keeps its hash and, at the same path, its
    // id.
    EXPECT_EQ(archive["source_sha256"], sha256(plain));
    EXPECT_EQ(reply["archive_id"], sha256(path + std::string(1, '\0') + plain).substr(0, 20));
    messages.push_back(archive["messages"]);
  }
  EXPECT_EQ(messages[0], messages[1]);
  EXPECT_EQ(messages[0], messages[2]);
  EXPECT_EQ(messages[0][0]["raw_timestamp"], "12.01.24, 10:15");
  EXPECT_EQ(messages[0][0]["timestamp"], "2024-01-12T10:15:00Z");
}

TEST_F(ChatArchiveTest, RefusesWhatIsNoExportAndWritesNothing) {
  const std::string ios = scratch_.write("fx/ios-24h.txt", ios24h());
  // The link points at a valid export, so nothing but its being a link can cause the refusal.
  scratch_.link(ios, "fx/link.txt");
  struct Case {
    std::string name;
    Json path;
    std::string code;
    std::string message;
  };
  // The first three fail on the request itself and carry `invalid_chat_path`; the rest get as far
  // as the file. The undecodable text states its length of 3 because its last byte is a NUL, where
  // a plain literal would end: after the two-byte mark one byte is left, which is half a unit.
  const std::vector<Case> cases = {
      {"relative", "chat.txt", "invalid_chat_path", "chat ingest requires an absolute .txt or .zip path"},
      {"not text", 12, "invalid_chat_path", "chat ingest requires an absolute .txt or .zip path"},
      {"missing", nullptr, "invalid_chat_path", "chat ingest requires an absolute .txt or .zip path"},
      {"json", scratch_.write("fx/a.json", ios24h()), "chat_ingest_failed", "not a .txt or .zip file"},
      {"no messages", scratch_.write("fx/not-an-export.txt",
                                     "2024-01-12 10:15:30 North Desk: Hello\nNorth Desk: Hello\n"),
       "chat_parse_empty", "the export contained no recognizable messages"},
      {"undecodable", scratch_.write("fx/bad.txt", std::string("\xFF\xFE\x00", 3)), "chat_ingest_failed",
       "not text (neither UTF-8 nor UTF-16)"},
      {"link", scratch_ / "fx/link.txt", "chat_ingest_failed", "Too many levels of symbolic links"},
      {"missing file", scratch_ / "fx/missing.txt", "chat_ingest_failed", "No such file or directory"},
      {"folder", scratch_.folder("fx/dir.txt"), "chat_ingest_failed", "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json request = {{"op", "chat_ingest"}};
    // A null in the table means that the request has no "path" key at all, not that it sends a
    // null.
    if (!c.path.is_null()) request["path"] = c.path;
    EXPECT_EQ(ChatArchive::dispatch(request, environment_, folders(), clock_),
              Json({{"ok", false},
                    {"protocol", "orvanel.local.v1"},
                    {"error", {{"code", c.code}, {"message", c.message}}}}));
  }
  EXPECT_EQ(fileCount(chats()), 0u);
}

// A refusal names what stands at the path: something that is no file, a file too large, bytes
// that are no text, whatever the name says. Random bytes are the same under every name.
TEST_F(ChatArchiveTest, RefusalsNameWhatStandsAtThePath) {
  std::string noise(4096, '\0');
  // The formula gives bytes from 3 to 253, so neither 0xFE nor 0xFF occurs by itself. Once the
  // first byte is set to 0xFF the text is invalid UTF-8, and as the second is 0x9A the two form no
  // byte-order mark.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251 + 3);
  noise[0] = '\xFF';  // neither UTF-8 nor UTF-16 with a mark, and of odd length below
  // Leaves 4095 bytes: the odd length is what rules out a UTF-16 reading.
  noise.pop_back();
  scratch_.folder("fx");
  // An ordinary open of a FIFO for reading waits for a writer, and there is none here. A reader
  // that opened it that way would hang this test instead of failing it.
  for (const char* fifo : {"fx/fifo.txt", "fx/fifo"}) ASSERT_EQ(::mkfifo((scratch_ / fifo).c_str(), 0600), 0);
  // Past the cap without taking the room: a sparse file.
  const std::string huge = scratch_.write("fx/huge.txt", "");
  // One byte past the limit. The message expected below spells the limit out as 134217728, so
  // changing `kChatFileLimit` means changing that text too.
  ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(kChatFileLimit + 1)), 0);
  const std::string notRegular = "not a regular file";
  // The kind of file is judged before the name: a FIFO or folder without an extension is "not a
  // regular file", not a wrong extension. For regular files the extension picks the reader, so the
  // same random bytes get three different messages.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {scratch_ / "fx/fifo.txt", notRegular},
      {scratch_ / "fx/fifo", notRegular},
      {"/dev/zero", notRegular},
      {scratch_.folder("fx/folder"), notRegular},
      {scratch_.folder("fx/folder.zip"), notRegular},
      {huge, "larger than 134217728 bytes"},
      {scratch_.write("fx/random.txt", noise), "not text (neither UTF-8 nor UTF-16)"},
      {scratch_.write("fx/random.zip", noise), "not a zip archive"},
      {scratch_.write("fx/random", noise), "not a .txt or .zip file"},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ChatArchive::dispatch(ingestRequest(path), environment_, folders(), clock_),
              Json({{"ok", false},
                    {"protocol", "orvanel.local.v1"},
                    {"error", {{"code", "chat_ingest_failed"}, {"message", message}}}}));
  }
  EXPECT_EQ(fileCount(chats()), 0u);
}

TEST_F(ChatArchiveTest, IngestsTheChatOfAZip) {
  const std::string chat = scratch_.write("zip/_chat.txt", ios24h());
  // A second member that is not text: the zip may hold other files as long as exactly one ends in
  // ".txt".
  scratch_.write("zip/00000012-PHOTO-2024-01-12-10-17-45.jpg", std::string(100, 'p'));
  const std::string zip = scratch_ / "trip.zip";
  // The paths stand between single quotes for the shell, so the scratch folder's path must not
  // contain one.
  const std::string command = "cd '" + scratch_.path("zip") + "' && /usr/bin/zip -q '" + zip +
                              "' _chat.txt 00000012-PHOTO-2024-01-12-10-17-45.jpg";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const Json reply = ChatArchive::dispatch(ingestRequest(zip), environment_, folders(), clock_);
  ASSERT_EQ(reply["messages"], 4) << reply.dump();
  // The name comes from the zip, not from the "_chat.txt" inside it, and so does `source_name`
  // below.
  EXPECT_EQ(reply["name"], "trip");
  const Json archive = storedArchive(reply["archive_id"].get<std::string>());
  EXPECT_EQ(archive["source_name"], "trip.zip");
  // The hash is that of the text taken out of the zip, equal to that of the same export ingested
  // as a plain file.
  EXPECT_EQ(archive["source_sha256"], sha256(ios24h()));
  // The extension is matched without regard to case.
  const std::string upper = scratch_ / "TRIP2.ZIP";
  std::filesystem::copy_file(zip, upper);
  EXPECT_EQ(ChatArchive::dispatch(ingestRequest(upper), environment_, folders(), clock_)["ok"], true);
  (void)chat;
}

// unzip would take the zip's name as a wildcard pattern and read another file that the
// pattern matches; the zip read must be the very file named.
TEST_F(ChatArchiveTest, AZipIsReadByItsLiteralName) {
  // The zip is built under a plain name and then renamed, so the special characters never reach
  // the shell or zip. Moving it away also matters for the next call, as zip would otherwise add to
  // the existing archive. A failed assertion leaves just this lambda, not the test.
  const auto makeZip = [&](const std::string& path, const std::string& chat) {
    const std::string folder = scratch_.folder("zipping");
    scratch_.write("zipping/_chat.txt", chat);
    const std::string command = "cd '" + folder + "' && /usr/bin/zip -q plain.zip _chat.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::filesystem::rename(folder + "/plain.zip", path);
  };
  struct Case {
    std::string name;                 // the zip ingested
    std::vector<std::string> decoys;  // other zips its name matches as a pattern
  };
  // Read as a pattern, "exp[1].zip" matches "exp1.zip" and not itself; "*.zip" and "a?.zip" match
  // their decoys as well as themselves; "[!e]*.zip" matches names that do not begin with "e"; and
  // "-x.zip" looks like an option.
  const std::vector<Case> cases = {
      {"exp[1].zip", {"exp1.zip"}},
      {"*.zip", {"a.zip", "b.zip"}},
      {"a?.zip", {"ab.zip"}},
      {"-x.zip", {"x.zip"}},
      {"[!e]*.zip", {"f.zip"}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so the zips of one case cannot match the pattern of the next.
    const std::string folder = scratch_.folder("case" + std::to_string(index++));
    for (const std::string& decoy : c.decoys) makeZip(folder + "/" + decoy, "12/01/2024, 10:15 - D: decoy\n");
    makeZip(folder + "/" + c.name, ios24h());
    const Json reply = ChatArchive::dispatch(ingestRequest(folder + "/" + c.name), environment_, folders(), clock_);
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    const Json archive = storedArchive(reply["archive_id"].get<std::string>());
    // The decoys hold a different chat, so the hash tells which zip was really read; an `ok` reply
    // alone would not.
    EXPECT_EQ(archive["source_sha256"], sha256(ios24h()));
    EXPECT_EQ(archive["source_name"], c.name);
  }
}

// What no reader would open is never stored: an archive file over the bound is refused and the
// folder is left as it was.
TEST_F(ChatArchiveTest, AnArchivePastTheReadersBoundIsRefusedBeforeItIsStored) {
  const std::string path = scratch_.write("fx/ios-24h.txt", ios24h());
  const auto tooLarge = [](std::uint64_t bound) {
    return Json({{"ok", false},
                 {"protocol", "orvanel.local.v1"},
                 {"error",
                  {{"code", "chat_archive_too_large"},
                   {"message", "the archive of this export would be larger than the " + std::to_string(bound) +
                                   " bytes its readers accept"}}}});
  };
  // The last argument replaces the default bound. With 100 bytes the ingest is refused while the
  // folder is still empty, which shows that nothing is written first.
  EXPECT_EQ(ChatArchive::ingest(ingestRequest(path), environment_, folders(), clock_, 100), tooLarge(100));
  EXPECT_EQ(fileCount(chats()), 0u);

  const Json stored = ChatArchive::ingest(ingestRequest(path), environment_, folders(), clock_);
  ASSERT_EQ(stored["ok"], true) << stored.dump();
  const std::string file = chats() + "/" + stored["archive_id"].get<std::string>() + ".json";
  const std::uint64_t size = std::filesystem::file_size(file);
  // An archive of exactly the bound is accepted. This ingest rewrites the file, so the contents
  // and inode to compare with are taken after it.
  EXPECT_EQ(ChatArchive::ingest(ingestRequest(path), environment_, folders(), clock_, size)["ok"], true);
  const std::string before = test_support::readFile(file);
  struct stat kept {};
  ASSERT_EQ(::stat(file.c_str(), &kept), 0);
  // One byte less than the archive needs. The earlier archive has the same id, so a careless write
  // would land on it.
  EXPECT_EQ(ChatArchive::ingest(ingestRequest(path), environment_, folders(), clock_, size - 1), tooLarge(size - 1));
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // Equal contents could also come from writing the same archive again; the unchanged inode shows
  // that no new file was put in its place.
  EXPECT_EQ(after.st_ino, kept.st_ino);
  EXPECT_EQ(test_support::readFile(file), before);
  EXPECT_EQ(fileCount(chats()), 1u);
}

// An ingest dates the archive, and the headers that write no year, by the clock it is given.
TEST_F(ChatArchiveTest, DatesTheArchiveAndYearlessHeadersByItsClock) {
  const SimulatedClock clock(std::chrono::seconds(1), WallTime(std::chrono::seconds(1'939'291'200)));  // 2031-06-15T12:00:00Z
  struct Case {
    std::string name;
    std::string text;
    int year;
    std::string timestamp;
  };
  // Today is 15 June 2031 by this clock. 3 March has already passed, so it belongs to 2031; 20
  // December would still lie ahead, so it is taken as 2030.
  const std::vector<Case> cases = {
      {"a date before today is this year", "09:00, 3 Mar - A: hi\n", 2031, "2031-03-03T09:00:00Z"},
      {"a date after today is last year", "09:00, 20 Dec - A: hi\n", 2030, "2030-12-20T09:00:00Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json reply = ChatArchive::ingest(ingestRequest(scratch_.write(c.name + ".txt", c.text)), environment_, folders(), clock);
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    // The reply names the year it assumed. The full reply compared for the iOS export, whose
    // headers write their year, has no such key.
    EXPECT_EQ(reply["year_assumed"], c.year);
    const Json archive = storedArchive(reply["archive_id"].get<std::string>());
    EXPECT_EQ(archive["ingested_at"], "2031-06-15T12:00:00Z");
    EXPECT_EQ(archive["messages"][0]["timestamp"], c.timestamp);
  }
}

TEST(ChatArchiveDispatch, RefusesUnknownOperations) {
  const Json unknown = {{"ok", false},
                        {"protocol", "orvanel.local.v1"},
                        {"error", {{"code", "unknown_chat_operation"}, {"message", "unsupported chat archive operation"}}}};
  // An operation that is missing, is not a string or is unknown gets the same answer, and gets it
  // with an empty environment and default folders.
  for (const Json& request : {Json::object(), Json{{"op", 3}}, Json{{"op", "chat_delete"}}}) {
    SCOPED_TRACE(request.dump());
    EXPECT_EQ(ChatArchive::dispatch(request, Environment(), ProgramFolders(), SystemClock()), unknown);
  }
}

}  // namespace
}  // namespace orvanel::engine
