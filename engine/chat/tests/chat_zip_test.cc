/*
 * Checks the chat zip reader from its helpers up to whole extractions from real archives. The
 * helper tests compare escaped names, candidate lists and the environment given to unzip; the
 * others build archives with makeZip, open them and hand only the descriptor to extractChatMember.
 * They need /usr/bin/python3 and an unzip program on the machine, and each keeps its files in a
 * scratch folder of its own.
 */
#include "engine/chat/chat_zip.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/testing/temp_directory.h"
#include "base/unique_fd.h"

namespace orvanel::engine {
namespace {

// Writes a zip at `zip` holding `members` (name, content) with Python's zipfile, which takes
// names that the zip program refuses.
void makeZip(const std::string& zip, const std::vector<std::pair<std::string, std::string>>& members,
             const test_support::TempDirectory& scratch) {
  // Member names and contents reach Python through files, so quotes, backslashes or wildcards in
  // them need no escaping. Only paths made here stand in the script text, between single quotes.
  std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::string content = scratch.write("member" + std::to_string(i), members[i].second);
    script += "z.writestr(" + std::string("open('") + scratch.path("name" + std::to_string(i)) +
              "', encoding='utf-8').read(), open('" + content + "', 'rb').read())\n";
    // The script opens this name file only when it runs, after the loop, so writing it after the
    // line that mentions it is in time.
    scratch.write("name" + std::to_string(i), members[i].first);
  }
  script += "z.close()\n";
  const std::string file = scratch.write("make_zip.py", script);
  // The result is a wait status, not an exit code, so it is taken apart with the W macros.
  // ASSERT_TRUE needs a function returning void, so the helper hands back no status.
  const int status = std::system(("/usr/bin/python3 '" + file + "' '" + zip + "'").c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// O_CLOEXEC keeps the descriptor from programs this process starts, so a child has to reach the
// file through this process's /proc entry.
UniqueFd openedFile(const std::string& path) { return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

TEST(ChatZip, EscapesEveryWildcardAndALeadingDash) {
  // Backslashes are doubled by C++ here: "x\\y.txt" is x\y.txt, and its escaped form holds two. A
  // dash is escaped only in front, where it would read as an option, so "a-b.txt" stays as it is.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"_chat.txt", "_chat.txt"},   {"chat[1].txt", "chat\\[1\\].txt"}, {"st*r.txt", "st\\*r.txt"},
      {"a?.txt", "a\\?.txt"},       {"x\\y.txt", "x\\\\y.txt"},         {"-d.txt", "\\-d.txt"},
      {"a-b.txt", "a-b.txt"},
  };
  for (const auto& [name, escaped] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(unzipLiteralName(name), escaped);
  }
}

TEST(ChatZip, KeepsOnlyTextMembersInsideTheZip) {
  // The ending counts in either case, so NOTES.TXT stays. "a/../b.txt" has a whole component of
  // two dots and goes, while "..b.txt" is only a file name that begins with them.
  EXPECT_EQ(chatMemberCandidates("_chat.txt\nphoto.jpg\r\nNOTES.TXT\n\n/abs.txt\n../x.txt\na/../b.txt\n"
                                 "a/..b.txt\nx.txt.jpg\n"),
            (std::vector<std::string>{"_chat.txt", "NOTES.TXT", "a/..b.txt"}));
  // FF is never valid UTF-8; it comes back as EF BF BD, the replacement character U+FFFD, and the
  // member is still listed.
  EXPECT_EQ(chatMemberCandidates("bad\xFF.txt\n"), (std::vector<std::string>{"bad\xEF\xBF\xBD.txt"}));
}

TEST(ChatZip, EnvironmentLosesUnzipDefaults) {
  // Info-ZIP's unzip takes default options from UNZIP and UNZIPOPT: -a would convert line ends in
  // text, and -C would match names without regard to case.
  const Environment environment = unzipEnvironment({{"UNZIP", "-a"}, {"UNZIPOPT", "-C"}, {"PATH", "/usr/bin"}});
  EXPECT_EQ(environment, (Environment{{"PATH", "/usr/bin"}}));
}

TEST(ChatZip, ExtractsExactlyTheOneChatMember) {
  test_support::TempDirectory scratch("orvanel-zip-");
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> members;
    std::optional<std::string> extracted;
    std::string refusal = {};  // when nothing is extracted
  };
  // Unescaped, chat[1].txt would be a pattern matching chat1.txt and not itself, and -d.txt would
  // be taken for an option. The first row must keep its "\r\n" although the environment below asks
  // for -a.
  const std::vector<Case> cases = {
      {"chat beside a photo", {{"_chat.txt", "chat\r\n"}, {"photo.jpg", std::string(100, 'p')}}, "chat\r\n"},
      {"brackets", {{"chat[1].txt", "one"}, {"photo.jpg", "p"}}, "one"},
      {"star", {{"st*r.txt", "star"}, {"stXr.jpg", "x"}}, "star"},
      {"question mark", {{"a?.txt", "q"}, {"ab.jpg", "x"}}, "q"},
      {"backslash", {{"x\\y.txt", "slash"}}, "slash"},
      {"leading dash", {{"-d.txt", "dash"}, {"photo.jpg", "p"}}, "dash"},
      {"two text members", {{"a.txt", "a"}, {"b.txt", "b"}}, std::nullopt, "the zip holds more than one .txt file"},
      {"no text member", {{"photo.jpg", "p"}}, std::nullopt, "the zip holds no chat text (.txt)"},
      {"climbing member", {{"../x.txt", "x"}}, std::nullopt, "the zip holds no chat text (.txt)"},
  };
  const Environment environment = {{"PATH", "/usr/bin:/bin"}, {"UNZIP", "-a -C"}, {"UNZIPOPT", "-a"}};
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The number gives each row an archive of its own; the script and member files are simply
    // overwritten.
    const std::string zip = scratch / ("case" + std::to_string(index++) + ".zip");
    makeZip(zip, c.members, scratch);
    // The temporary UniqueFd lasts until the end of this statement, so the descriptor stays open
    // for the whole call.
    const Result<std::string> member = extractChatMember(openedFile(zip).get(), environment);
    ASSERT_EQ(member.ok(), c.extracted.has_value()) << (member ? "" : member.error());
    if (member) {
      EXPECT_EQ(member.value(), *c.extracted);
    } else {
      EXPECT_EQ(member.error(), c.refusal);
    }
  }
  const Result<std::string> notZip =
      extractChatMember(openedFile(scratch.write("not.zip", "plain text")).get(), environment);
  ASSERT_FALSE(notZip);
  EXPECT_EQ(notZip.error(), "not a zip archive");
  EXPECT_FALSE(extractChatMember(-1, environment));
}

// The zip read is the one opened, even when another file is renamed over its path after the
// checks: unzip never meets the path.
TEST(ChatZip, ReadsTheOpenedZipWhateverReplacesItsPath) {
  test_support::TempDirectory scratch("orvanel-zip-");
  const std::string zip = scratch / "chat.zip";
  makeZip(zip, {{"_chat.txt", "checked"}}, scratch);
  const UniqueFd opened = openedFile(zip);
  // Built at a second path, because writing to the first would change the very file that is open.
  makeZip(scratch / "swap.zip", {{"_chat.txt", "swapped"}}, scratch);
  // After the rename the path leads to the "swapped" archive, while the open descriptor still
  // refers to the old file, which exists as long as it is open.
  ASSERT_EQ(::rename((scratch / "swap.zip").c_str(), zip.c_str()), 0);
  const Result<std::string> member = extractChatMember(opened.get(), {{"PATH", "/usr/bin:/bin"}});
  ASSERT_TRUE(member.ok()) << member.error();
  EXPECT_EQ(member.value(), "checked");
  // The process id is spelled out because /proc/self, read by unzip, would mean unzip's own
  // descriptors.
  EXPECT_EQ(unzipArchivePath(opened.get()),
            "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(opened.get()));
}

}  // namespace
}  // namespace orvanel::engine
