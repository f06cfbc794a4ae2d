// Isolated profiles: the root inside the home, safe names, owner-only folders, bounded
// state files and the owner receipt.
#include "engine/browser/browser_profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/testing/engine_test_home.h"

namespace orvanel::engine {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type
// and keeps the permission bits along with setuid, setgid and sticky.
mode_t modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Letters and digits are those of Unicode and not just ASCII, with combining marks accepted too,
// so the name has to be valid UTF-8 before it can be judged. Of the names made of dots, "." and
// ".." are refused because they mean folders, while "..." is an ordinary name.
TEST(BrowserProfileName, AcceptsLettersDigitsAndThreeMarksOnly) {
  const struct {
    std::string name;
    bool safe;
  } cases[] = {
      {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},
      {"work.profile-2_b", true},
      {"\xD0\xBF\xD1\x80\xD0\xBE\xD1\x84\xD0\xB8\xD0\xBB\xD1\x8C", true},  // Cyrillic letters
      {"\xD9\xA3\xD9\xA4", true},                                          // Arabic-Indic digits
      {"e\xCC\x81", true},                                                 // letter + combining mark
      {".", false},
      {"..", false},
      {"a/b", false},
      {"a b", false},
      {"", false},
      {"a\tb", false},
      {"a~b", false},
      {"a\xFF", false},  // not UTF-8
      {"\xF0\x9F\x98\x80", false},  // an emoji is a symbol
      {"...", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(safeBrowserProfileName(c.name), c.safe);
  }
}

TEST(BrowserProfileRoot, StaysStrictlyInsideTheHome) {
  EngineTestHome home;
  // The root is checked against the home, so both sides need the resolved form if the temporary
  // folder is reached through a link.
  const std::string h = fs::canonical(home.path()).string();
  const std::string kAbsolute = "the Orvanel browser profile root must be absolute";
  const std::string kInside =
      "the Orvanel browser profile root must remain inside the current user's home";
  const struct {
    std::string label;
    // No value leaves the variable unset and gives the default root; an empty string is a set
    // value and is refused as not absolute. The row with a zero byte passes its length, 4, since
    // the constructor would otherwise stop at that byte.
    std::optional<std::string> root;
    std::string expected;  // the path, or the error message
    bool ok;
  } cases[] = {
      {"default", std::nullopt, h + "/.local/share/orvanel/browser-profiles", true},
      {"relative", "rel", kAbsolute, false},
      {"empty", "", kAbsolute, false},
      {"zero byte", std::string("/a\0b", 4), kAbsolute, false},
      {"outside", "/var/tmp/x", kInside, false},
      {"the home itself", h, kInside, false},
      {"the home with a slash", h + "/", kInside, false},
      {"dot-dot back inside", h + "/a/../b/./c/", h + "/b/c", true},
      {"dot-dot out", h + "/../elsewhere", kInside, false},
      {"prefix of another folder", h + "x/profiles", kInside, false},
  };
  // Dot segments are resolved before the comparison with the home, so home/a/../b/./c/ becomes
  // home/b/c and is accepted although none of those folders exist. The comparison goes by whole
  // components: a sibling whose name is the home's name plus x is outside.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Environment environment = home.environment();
    if (c.root) environment["ORVANEL_BROWSER_PROFILE_ROOT"] = *c.root;
    BrowserResult<std::string> root =
        browserProfileRootPath(environment, resolveProgramFolders(Program::kEngine, environment));
    ASSERT_EQ(root.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(root.value(), c.expected);
    } else {
      EXPECT_EQ(root.error().code, "browser_profile_root_unsafe");
      EXPECT_EQ(root.error().message, c.expected);
    }
  }
}

TEST(BrowserProfileRoot, CreatesMissingFoldersPrivateAndRefusesLinks) {
  EngineTestHome home;
  const std::string h = fs::canonical(home.path()).string();
  // Three levels are missing at once, and each folder created on the way must be private, not just
  // the last one.
  BrowserResult<UniqueFd> created = openOrCreateBrowserRoot(h + "/a/b/root");
  ASSERT_TRUE(created.ok()) << created.error().message;
  for (const char* folder : {"/a", "/a/b", "/a/b/root"}) EXPECT_EQ(modeOf(h + folder), 0700u);

  ::chmod((h + "/a/b/root").c_str(), 0755);
  // An existing root that is too open is tightened to 0700. Profile folders are treated
  // differently: the next test shows an open one refused and left as it was.
  ASSERT_TRUE(openOrCreateBrowserRoot(h + "/a/b/root").ok());
  EXPECT_EQ(modeOf(h + "/a/b/root"), 0700u);

  // The link leads to the folders made above, so the path does resolve. The refusal is therefore
  // due to the link and not to something missing.
  fs::create_symlink(h + "/a", h + "/link");
  BrowserResult<UniqueFd> linked = openOrCreateBrowserRoot(h + "/link/b/root");
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error().message, "the Orvanel browser profile root contains an unsafe path component");
  writeFile(h + "/file", "x");
  EXPECT_FALSE(openOrCreateBrowserRoot(h + "/file/root").ok());
}

TEST(BrowserProfileFolder, IsOwnerOnlyAndBoundToItsDescriptor) {
  EngineTestHome home;
  const std::string h = fs::canonical(home.path()).string();
  BrowserResult<UniqueFd> root = openOrCreateBrowserRoot(h + "/root");
  ASSERT_TRUE(root.ok());
  // The profile is opened by name relative to the root's descriptor, so the folder checked is in
  // the root that was opened, whatever happens to the path meanwhile.
  BrowserResult<UniqueFd> made = openOrCreateBrowserProfile(root.value().get(), "p");
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(modeOf(h + "/root/p"), 0700u);
  EXPECT_TRUE(verifyBrowserProfileBinding(h + "/root/p", made.value().get()).ok());

  // Replaced after it was opened: the path no longer names the descriptor's folder.
  fs::rename(h + "/root/p", h + "/root/p-old");
  fs::create_directory(h + "/root/p");
  BrowserStatus moved = verifyBrowserProfileBinding(h + "/root/p", made.value().get());
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error().code, "browser_profile_changed");

  ::mkdir((h + "/root/open").c_str(), 0750);
  ::chmod((h + "/root/open").c_str(), 0750);
  // The target of this link is itself an owner-only folder, so the link is the sole reason to
  // refuse it.
  fs::create_directory_symlink(h + "/root/p-old", h + "/root/ln");
  for (const char* name : {"open", "ln"}) {
    SCOPED_TRACE(name);
    BrowserResult<UniqueFd> refused = openOrCreateBrowserProfile(root.value().get(), name);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, "browser_profile_unsafe");
    EXPECT_EQ(refused.error().message, "the isolated browser profile is not owner-only or is a link");
  }
  // The refused folder keeps its mode: it is reported and not quietly repaired.
  EXPECT_EQ(modeOf(h + "/root/open"), 0750u);
}

TEST(BrowserStateFiles, AreBoundedOwnerOnlyAndNeverFollowed) {
  EngineTestHome home;
  const std::string dir = home.path() + "/p";
  fs::create_directory(dir);
  // The state calls below take a bare name and this descriptor, so each name is looked up in this
  // very folder.
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

  ASSERT_TRUE(writeBrowserStateExclusive("123\n", "lock", fd.get()).ok());
  EXPECT_EQ(modeOf(dir + "/lock"), 0600u);
  // Creation is exclusive, which is what lets the file serve as a lock: the second writer fails
  // and does not overwrite. The row for lock further down still reads 123.
  BrowserStatus again = writeBrowserStateExclusive("9\n", "lock", fd.get());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().code, "browser_profile_busy");
  EXPECT_EQ(again.error().message, "browser profile launch state could not be acquired exclusively");

  // 4096 bytes is the largest state that is read, and a file one byte longer is refused, not cut
  // short.
  writeFile(dir + "/full", std::string(4096, 'x'));
  writeFile(dir + "/over", std::string(4097, 'x'));
  // Points to a file that can be read directly, so the failure comes from refusing the link. The
  // FIFO created next checks that a read does not block waiting for a writer.
  fs::create_symlink(dir + "/full", dir + "/link");
  ::mkfifo((dir + "/fifo").c_str(), 0600);
  fs::create_directory(dir + "/folder");
  const struct {
    std::string name;
    // No value with an empty error stands for a missing file, which is a normal answer and not a
    // failure. With an error text, the value is not looked at.
    std::optional<std::string> bytes;
    std::string error;
  } cases[] = {
      {"lock", "123\n", ""},
      {"full", std::string(4096, 'x'), ""},
      {"missing", std::nullopt, ""},
      {"over", std::nullopt, "browser profile state is not a bounded owner-owned file"},
      {"link", std::nullopt, "browser profile state could not be read safely"},
      {"fifo", std::nullopt, "browser profile state is not a bounded owner-owned file"},
      {"folder", std::nullopt, "browser profile state is not a bounded owner-owned file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserResult<std::optional<std::string>> read = readBrowserState(c.name, fd.get());
    ASSERT_EQ(read.ok(), c.error.empty());
    if (read.ok()) {
      EXPECT_EQ(read.value(), c.bytes);
    } else {
      EXPECT_EQ(read.error().code, "browser_profile_unclean");
      EXPECT_EQ(read.error().message, c.error);
    }
  }

  EXPECT_TRUE(removeBrowserState("lock", fd.get()).ok());
  EXPECT_FALSE(fs::exists(dir + "/lock"));
  // Removing what is not there succeeds, so cleanup can run without first finding out which files
  // were written.
  EXPECT_TRUE(removeBrowserState("missing", fd.get()).ok());
  for (const char* refused : {"folder", "fifo"}) {
    SCOPED_TRACE(refused);
    BrowserStatus removed = removeBrowserState(refused, fd.get());
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().message, "browser profile state could not be removed safely");
  }
}

// Whitespace around the number and a plus sign are accepted, but the rest must be one decimal
// number from 1 to 2147483647. The next value, 2147483648, would turn negative in a 32-bit pid,
// and a negative or zero pid addresses process groups when signalled.
TEST(BrowserStatePid, ParsesOneTrimmedThirtyTwoBitPid) {
  const struct {
    std::string text;
    std::optional<pid_t> pid;
  } cases[] = {
      {"123\n", 123},   {"  +77 \n", 77}, {"2147483647", 2147483647},
      {"2147483648", std::nullopt},       {"0", std::nullopt},
      {"-5", std::nullopt},               {"abc", std::nullopt},
      {"", std::nullopt},                 {"12 13", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseBrowserStatePid(c.text), c.pid);
  }
}

const std::string kReceiptProfile = "/home/u/p/t1";

// Adds the braces, so the rows can join schema, base and time members as text before the object is
// closed.
std::string receiptText(const std::string& members) {
  return "{" + members + "}";
}

TEST(BrowserOwnerReceipt, WritesVersionTwoCompactSortedWithEscapedSlashes) {
  BrowserOwnerState state;
  state.pid = 41;
  state.processGroup = 41;
  state.startSeconds = 1700000000;
  state.startMicroseconds = 250000;
  state.executable = "/usr/lib/chromium/chromium";
  state.profilePath = kReceiptProfile;
  state.endpoint = "http://127.0.0.1:9222";
  BrowserResult<std::string> bytes = state.data();
  ASSERT_TRUE(bytes.ok());
  // The exact bytes are compared, so the sorted keys, the missing blanks and the escaped slashes
  // are all fixed. The literals are raw, so each backslash is a real character of the output.
  EXPECT_EQ(bytes.value(),
            R"({"endpoint":"http:\/\/127.0.0.1:9222","executable":"\/usr\/lib\/chromium\/chromium",)"
            R"("pid":41,"process_group":41,"profile_path":"\/home\/u\/p\/t1",)"
            R"("schema":"orvanel.browser-owner.v2","start_microseconds":250000,)"
            R"("start_seconds":1700000000})");
  // Decoding takes the expected profile path as well as the bytes, since a receipt that names
  // another profile is refused.
  BrowserResult<BrowserOwnerState> back = BrowserOwnerState::decode(bytes.value(), kReceiptProfile);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value().pid, 41);
  EXPECT_EQ(back.value().startSeconds, 1700000000);
  EXPECT_EQ(back.value().startMicroseconds, 250000);
  EXPECT_EQ(back.value().endpoint, "http://127.0.0.1:9222");

  // Losing the microseconds alone is enough to refuse writing. A version two receipt without the
  // full start time could not tell the owner from a later process with the same pid.
  state.startMicroseconds.reset();
  BrowserResult<std::string> refused = state.data();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "the browser process identity is unavailable");
}

// Version one may lack the start time and is still read, while version two must have it as
// numbers. The other rows each spoil one member: a pid of 0 or 2147483648, a group of 41.5, a
// relative program, another profile, an endpoint that is not loopback.
TEST(BrowserOwnerReceipt, ReadsVersionOneAndRefusesWhatDoesNotIdentifyTheOwner) {
  const std::string base =
      R"("pid":41,"process_group":41,"executable":"/usr/lib/chromium/chromium",)"
      R"("profile_path":"/home/u/p/t1","endpoint":"http://127.0.0.1:9222")";
  // Begins with a comma because it is appended to base, which has none at its end.
  const std::string time = R"(,"start_seconds":5,"start_microseconds":6)";
  const std::string kMalformed = "the profile owner receipt is malformed";
  const struct {
    std::string label;
    std::string text;
    std::string code;  // empty: read
    std::string message;
  } cases[] = {
      {"v1 without start time", receiptText(R"("schema":"orvanel.browser-owner.v1",)" + base), "", ""},
      {"v1 with start time", receiptText(R"("schema":"orvanel.browser-owner.v1",)" + base + time), "", ""},
      {"v2 without start time", receiptText(R"("schema":"orvanel.browser-owner.v2",)" + base),
       "browser_profile_unclean", "the profile owner receipt lacks process identity"},
      {"v2 with a text start", receiptText(R"("schema":"orvanel.browser-owner.v2",)" + base +
                                           R"(,"start_seconds":"5","start_microseconds":6)"),
       "browser_profile_unclean", "the profile owner receipt lacks process identity"},
      {"unknown schema", receiptText(R"("schema":"orvanel.browser-owner.v3",)" + base + time),
       "browser_profile_unclean", kMalformed},
      {"pid 0", R"({"schema":"orvanel.browser-owner.v2","pid":0,"process_group":41,"executable":"/x","profile_path":"/home/u/p/t1","endpoint":"http://127.0.0.1:1","start_seconds":5,"start_microseconds":6})",
       "browser_profile_unclean", kMalformed},
      {"pid above 2^31-1", R"({"schema":"orvanel.browser-owner.v2","pid":2147483648,"process_group":41,"executable":"/x","profile_path":"/home/u/p/t1","endpoint":"http://127.0.0.1:1","start_seconds":5,"start_microseconds":6})",
       "browser_profile_unclean", kMalformed},
      {"group as a fraction", R"({"schema":"orvanel.browser-owner.v2","pid":4,"process_group":41.5,"executable":"/x","profile_path":"/home/u/p/t1","endpoint":"http://127.0.0.1:1","start_seconds":5,"start_microseconds":6})",
       "browser_profile_unclean", kMalformed},
      {"relative executable", R"({"schema":"orvanel.browser-owner.v2","pid":4,"process_group":41,"executable":"x","profile_path":"/home/u/p/t1","endpoint":"http://127.0.0.1:1","start_seconds":5,"start_microseconds":6})",
       "browser_profile_unclean", kMalformed},
      {"another profile", R"({"schema":"orvanel.browser-owner.v2","pid":4,"process_group":41,"executable":"/x","profile_path":"/home/u/p/t2","endpoint":"http://127.0.0.1:1","start_seconds":5,"start_microseconds":6})",
       "browser_profile_unclean", kMalformed},
      {"remote endpoint", R"({"schema":"orvanel.browser-owner.v2","pid":4,"process_group":41,"executable":"/x","profile_path":"/home/u/p/t1","endpoint":"http://10.0.0.1:1","start_seconds":5,"start_microseconds":6})",
       "browser_profile_unclean", kMalformed},
      {"not an object", "[1]", "browser_profile_unclean", kMalformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BrowserResult<BrowserOwnerState> read = BrowserOwnerState::decode(c.text, kReceiptProfile);
    // The error is asked for just when there is one, since the message is built for a successful
    // read too.
    ASSERT_EQ(read.ok(), c.code.empty()) << (read.ok() ? "" : read.error().message);
    if (!read.ok()) {
      EXPECT_EQ(read.error().code, c.code);
      EXPECT_EQ(read.error().message, c.message);
    }
  }
  BrowserResult<BrowserOwnerState> notJson = BrowserOwnerState::decode("{oops", kReceiptProfile);
  ASSERT_FALSE(notJson.ok());
  // Text that is not JSON at all fails differently from JSON with the wrong content: the code is
  // empty and just a message is given. Code that handles decode errors has to expect both forms.
  EXPECT_EQ(notJson.error().code, "");
  EXPECT_FALSE(notJson.error().message.empty());
}

}  // namespace
}  // namespace orvanel::engine
