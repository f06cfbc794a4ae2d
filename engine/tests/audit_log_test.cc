/*
 * Runs the audit log against real files in a fresh folder under /tmp, with a simulated clock so
 * that waiting for the lock takes no real time. The fixture points ORVANEL_AUDIT_PATH at a log
 * whose folder does not exist yet; a test appends records, sometimes damages or rearranges the
 * files in between, and then looks at the entries read back, the raw bytes or the file modes.
 * Settings such as the size limit travel in the shared environment, so a test changes them before
 * the append they are meant for.
 */
#include "engine/audit/audit_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/json_reader.h"
#include "engine/dispatch/engine_operations.h"
#include "base/simulated_clock.h"

namespace orvanel::engine {
namespace {

namespace fs = std::filesystem;

class AuditLogFiles : public ::testing::Test {
 protected:
  // Some tests call this again for each case, so it assigns the whole environment and drops what a
  // case added. The folders are resolved from the environment and must come after it.
  void SetUp() override {
    char pattern[] = "/tmp/orvanel-audit-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    log_ = root_ + "/logs/audit.jsonl";
    environment_ = {{"HOME", root_}, {"ORVANEL_AUDIT_PATH", log_}};
    folders_ = resolveProgramFolders(Program::kEngine, environment_);
  }
  void TearDown() override {
    std::error_code ignored;
    // The rights are given back first, or remove_all could fail on a folder a test had closed.
    // Tests that never make the folder land here too, hence the ignored error.
    fs::permissions(root_ + "/logs", fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }

  // Appends one record as an audited operation (the `true`) with an empty reply; false means that
  // the log refused it.
  bool appendKey(const std::string& key, std::string_view phase = "intent") {
    return AuditLog::append(Json{{"op", "key"}, {"key", key}}, Json::object(), phase, true,
                            environment_, folders_, clock_);
  }
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static mode_t modeOf(const std::string& path) {
    struct stat info {};
    // lstat reports a link itself and not what it points to. The mask below drops the file type
    // and keeps the permission bits.
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }
  Json readEntries(std::int64_t limit) {
    const Json reply = AuditLog::read(limit, environment_, folders_);
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    return reply["entries"];
  }

  std::string root_;
  std::string log_;
  Environment environment_;
  ProgramFolders folders_;
  SimulatedClock clock_;
};

TEST(AuditLogSettings, MaximumBytesCanOnlyBeLowered) {
  struct Case {
    std::optional<std::string> value;
    std::uint64_t expected;
  };
  // Text that is no whole number gives the default of 104857600 bytes (100 MiB), and so does a
  // number above it, even one too long for 64 bits. A number below 4096 is raised to 4096, which
  // is why "-5" gives 4096 and not the default.
  const Case cases[] = {
      {std::nullopt, 104857600}, {"", 104857600},         {"letters", 104857600},
      {" 5000", 104857600},      {"5000 ", 104857600},     {"-5", 4096},
      {"100", 4096},             {"4097", 4097},           {"+5000", 5000},
      {"5000", 5000},            {"999999999999", 104857600}, {"104857599", 104857599},
      {"99999999999999999999999", 104857600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    EXPECT_EQ(AuditLog::maximumBytesFrom(c.value), c.expected);
  }
}

TEST(AuditLogSettings, PathComesFromAnAbsoluteVariableOrTheHomeFolder) {
  struct Case {
    Environment environment;
    std::string expected;
  };
  // An absolute path is tidied by its text: "." goes and "b/.." cancels out. A relative or empty
  // value counts as not set.
  const Case cases[] = {
      {{{"HOME", "/h"}, {"ORVANEL_AUDIT_PATH", "/a/./b/../audit.jsonl"}}, "/a/audit.jsonl"},
      {{{"HOME", "/h"}, {"ORVANEL_AUDIT_PATH", "relative/audit.jsonl"}},
       "/h/.local/state/orvanel/audit.jsonl"},
      {{{"HOME", "/h"}, {"ORVANEL_AUDIT_PATH", ""}}, "/h/.local/state/orvanel/audit.jsonl"},
      {{{"HOME", "/h"}}, "/h/.local/state/orvanel/audit.jsonl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(AuditLog::path(c.environment, resolveProgramFolders(Program::kEngine, c.environment)), c.expected);
  }
}

TEST_F(AuditLogFiles, AppendsPrivateLinesAndReadsThemBack) {
  ASSERT_TRUE(appendKey("a"));
  ASSERT_TRUE(AuditLog::append(Json{{"op", "key"}, {"key", "a"}}, Json{{"ok", true}}, "result", true,
                               environment_, folders_, clock_));
  // SetUp made only the root, so the folder, the log and the lock file all got their modes from
  // append.
  EXPECT_EQ(modeOf(root_ + "/logs"), 0700u);
  EXPECT_EQ(modeOf(log_), 0600u);
  EXPECT_EQ(modeOf(log_ + ".lock"), 0600u);
  const Json reply = AuditLog::read(100, environment_, folders_);
  EXPECT_EQ(reply["count"], 2);
  EXPECT_EQ(reply["bounded"], true);
  EXPECT_EQ(reply["source"], "local_redacted_audit");
  EXPECT_EQ(reply["operation"], "audit_read");
  EXPECT_EQ(reply["entries"][0]["phase"], "intent");
  EXPECT_EQ(reply["entries"][1]["phase"], "result");
  EXPECT_EQ(reply["entries"][1]["ok"], true);
}

TEST_F(AuditLogFiles, OperationsOffTheListTouchNothing) {
  for (const char* op : {"ping", "snapshot", "focus_input"}) {
    SCOPED_TRACE(op);
    const Operation* row = engineOperations().find(op);
    ASSERT_NE(row, nullptr);
    // The flag comes from the engine's own table, so this also fails if one of these operations
    // becomes audited. True from append then means that nothing stands in the way, not that a
    // record was written.
    EXPECT_FALSE(row->audited);
    EXPECT_TRUE(AuditLog::append(Json{{"op", op}}, Json::object(), "intent", row->audited,
                                 environment_, folders_, clock_));
  }
  EXPECT_FALSE(fs::exists(root_ + "/logs"));
}

TEST_F(AuditLogFiles, InjectedFailureOnlyInTestModeAndOnlyForItsPhase) {
  // The operation is passed as not audited, so append succeeds without writing unless the injected
  // failure strikes. That takes both a matching phase and a test mode of exactly "1"; "true" does
  // not turn it on.
  const Json request{{"op", "focus_input"}, {"test_fail_audit_phase", "result"}};
  EXPECT_TRUE(AuditLog::append(request, Json::object(), "result", false, environment_,
                               folders_, clock_));
  environment_["ORVANEL_TEST_MODE"] = "1";
  EXPECT_TRUE(AuditLog::append(request, Json::object(), "intent", false, environment_,
                               folders_, clock_));
  EXPECT_FALSE(AuditLog::append(request, Json::object(), "result", false, environment_,
                               folders_, clock_));
  environment_["ORVANEL_TEST_MODE"] = "true";
  EXPECT_TRUE(AuditLog::append(request, Json::object(), "result", false, environment_,
                               folders_, clock_));
}

TEST_F(AuditLogFiles, AHeldLockIsAwaitedForTwoSecondsOfTheClockThenRefused) {
  // Creates the lock file, which the open below expects to find, as it has no O_CREAT.
  ASSERT_TRUE(appendKey("first"));
  const int held = ::open((log_ + ".lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // A flock belongs to the open file description, so this one also blocks an append made by the
  // same process through its own descriptor.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const MonotonicTime started = clock_.monotonicNow();
  EXPECT_FALSE(appendKey("second"));
  // Polled every 5 ms until 2 s had passed on the clock, never on the wall.
  EXPECT_EQ(clock_.monotonicNow() - started, std::chrono::seconds(2));
  // 2000 ms in steps of 5 ms make 400 sleeps; the first append found the lock free and added none.
  EXPECT_EQ(clock_.sleeps(), 400u);
  ::flock(held, LOCK_UN);
  ::close(held);
  EXPECT_TRUE(appendKey("third"));
  EXPECT_EQ(readEntries(10).size(), 2u);
}

TEST_F(AuditLogFiles, RotatesToThreeGenerationsAtTheSizeLimit) {
  environment_["ORVANEL_AUDIT_MAX_BYTES"] = "4096";
  const std::string padding(3000, 'p');
  // Each record is over 3000 bytes, so every append after the first rotates.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(appendKey(std::to_string(i) + padding)) << i;
  // The opening quote ties the digit to the start of the key, so the match shows which record the
  // file holds. Records 0 to 4 were written: 4 is in the log, 3, 2 and 1 are in the older files,
  // and 0 has been dropped.
  EXPECT_NE(contents(log_).find("\"4p"), std::string::npos);
  EXPECT_NE(contents(log_ + ".1").find("\"3p"), std::string::npos);
  EXPECT_NE(contents(log_ + ".2").find("\"2p"), std::string::npos);
  EXPECT_NE(contents(log_ + ".3").find("\"1p"), std::string::npos);
  EXPECT_FALSE(fs::exists(log_ + ".4"));
  for (const char* suffix : {"", ".1", ".2", ".3"}) {
    EXPECT_LE(fs::file_size(log_ + suffix), 4096u) << suffix;
  }
}

TEST_F(AuditLogFiles, ARotationCutShortIsCompletedWithoutDroppingAGeneration) {
  environment_["ORVANEL_AUDIT_MAX_BYTES"] = "4096";
  const std::string padding(3000, 'p');
  // After these four appends the log holds record 3, ".1" holds 2, ".2" holds 1 and ".3" holds 0.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(appendKey(std::to_string(i) + padding)) << i;
  // A writer stopped after ".1" moved to ".2" but before the log moved to ".1".
  fs::remove(log_ + ".3");
  fs::rename(log_ + ".2", log_ + ".3");
  fs::rename(log_ + ".1", log_ + ".2");
  // The log only has to move into the gap at ".1". Shifting every file again would push record 2
  // onto ".3" and lose record 1.
  ASSERT_TRUE(appendKey("4" + padding));
  EXPECT_NE(contents(log_).find("\"4p"), std::string::npos);
  EXPECT_NE(contents(log_ + ".1").find("\"3p"), std::string::npos);
  EXPECT_NE(contents(log_ + ".2").find("\"2p"), std::string::npos);
  EXPECT_NE(contents(log_ + ".3").find("\"1p"), std::string::npos);
}

TEST_F(AuditLogFiles, RefusesALineLongerThanTheLimitWithoutRotating) {
  environment_["ORVANEL_AUDIT_MAX_BYTES"] = "4096";
  ASSERT_TRUE(appendKey("small"));
  // No rotation could make room for 5000 bytes under a limit of 4096, so the line is refused
  // before a file is moved and the earlier record stays where it was.
  EXPECT_FALSE(appendKey(std::string(5000, 'x')));
  EXPECT_FALSE(fs::exists(log_ + ".1"));
  EXPECT_EQ(readEntries(100).size(), 1u);
}

TEST_F(AuditLogFiles, RefusesFoldersAndFilesThatAreNotPrivate) {
  struct Case {
    const char* name;
    void (*arrange)(const std::string& root, const std::string& log);
    bool readable;  // whether audit_read still succeeds
    bool writable;  // isWritable takes no lock, so a bad lock file does not show there
    // What the refusal names: the folder or file, the rule it breaks and what to do.
    std::string (*why)(const std::string& root, const std::string& log);
  };
  // Each row spoils one thing and leaves the rest in order, so that the reason reported can only
  // be that one. The modes are set with chmod because the umask may narrow what create_directory
  // gives.
  const Case cases[] = {
      {"folder open to others",
       [](const std::string& root, const std::string&) {
         fs::create_directory(root + "/logs");
         ::chmod((root + "/logs").c_str(), 0755);
       },
       true, false,
       [](const std::string& root, const std::string&) {
         return "the audit log cannot be kept in " + root + "/logs: " + root +
                "/logs is open to its group or others (mode 0755): make it owner-only (chmod 700)";
       }},
      {"log is a symbolic link",
       [](const std::string& root, const std::string& log) {
         fs::create_directory(root + "/logs");
         ::chmod((root + "/logs").c_str(), 0700);
         // The target is an ordinary file, so the refusal has to come from the link and not from
         // what it leads to.
         std::ofstream(root + "/target").put('x');
         fs::create_symlink(root + "/target", log);
       },
       false, false,
       [](const std::string&, const std::string& log) { return log + " is a link: put the file itself in its place"; }},
      {"log is a FIFO",
       [](const std::string& root, const std::string& log) {
         // Opening a FIFO that has no other end blocks by default, so a log opened that way would
         // hang this row.
         fs::create_directory(root + "/logs");
         ::chmod((root + "/logs").c_str(), 0700);
         ::mkfifo(log.c_str(), 0600);
       },
       false, false,
       [](const std::string&, const std::string& log) { return log + " is not a regular file: move it aside"; }},
      {"log has a second link",
       [](const std::string& root, const std::string& log) {
         fs::create_directory(root + "/logs");
         ::chmod((root + "/logs").c_str(), 0700);
         std::ofstream(log) << "{\"operation\":\"key\"}\n";
         ::chmod(log.c_str(), 0600);
         fs::create_hard_link(log, root + "/elsewhere");
       },
       false, false,
       [](const std::string&, const std::string& log) { return log + " has 2 links: keep one (remove the others)"; }},
      {"lock is a FIFO",
       [](const std::string& root, const std::string& log) {
         // Reading still succeeds here, so it does not depend on a usable lock file.
         fs::create_directory(root + "/logs");
         ::chmod((root + "/logs").c_str(), 0700);
         ::mkfifo((log + ".lock").c_str(), 0600);
       },
       true, true,
       [](const std::string&, const std::string& log) { return log + ".lock is not a regular file: move it aside"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The test framework calls these once around the whole test, so each row renews the folder by
    // hand. The expected reason is built after this, since the root gets a new name each time.
    TearDown();
    SetUp();
    c.arrange(root_, log_);
    EXPECT_FALSE(appendKey("a"));
    EXPECT_EQ(AuditLog::unwritableReason(environment_, folders_), c.why(root_, log_));
    EXPECT_EQ(AuditLog::isWritable(environment_, folders_), c.writable);
    const Json reply = AuditLog::read(10, environment_, folders_);
    if (c.readable) {
      EXPECT_EQ(reply["ok"], true);
    } else {
      EXPECT_EQ(reply["error"]["code"], "audit_read_failed");
      // The reply keeps to a general message; the path and the rule broken are told by
      // unwritableReason alone.
      EXPECT_EQ(reply["error"]["message"], "the local audit file is unavailable");
    }
  }
}

TEST_F(AuditLogFiles, ARecordAfterATornLineStartsALineOfItsOwn) {
  // What a write cut short by a full disk leaves behind.
  for (const char* torn : {"{\"operation\":\"key\",\"ke", "{\"operation\":\"manual\"}"}) {
    SCOPED_TRACE(torn);
    TearDown();
    SetUp();
    ASSERT_TRUE(appendKey("before"));
    std::ofstream(log_, std::ios::app | std::ios::binary) << torn;
    ASSERT_TRUE(appendKey("after"));
    ASSERT_TRUE(appendKey("last"));
    const Json entries = readEntries(100);
    // The second torn text is a whole object that lacks only its line feed, so it may count as an
    // entry once the line is ended. The checks therefore allow more than three entries and count
    // "after" and "last" from the end.
    ASSERT_GE(entries.size(), 3u) << entries;
    EXPECT_EQ(entries.front()["key"], "before");
    EXPECT_EQ(entries[entries.size() - 2]["key"], "after");
    EXPECT_EQ(entries.back()["key"], "last");
    // Equal positions mean that the torn text is followed at once by one line feed and the next
    // record, with no blank line between.
    EXPECT_EQ(contents(log_).find(std::string(torn) + "\n{"), contents(log_).find(torn));
  }
}

TEST_F(AuditLogFiles, ALogTheSystemMarksAppendOnlyStillTakesRecords) {
  ASSERT_TRUE(appendKey("before"));
  const int fd = ::open(log_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    ::close(fd);
    GTEST_SKIP() << "this file system keeps no file attributes";
  }
  // FS_IOC_SETFLAGS replaces the whole set, so the new flag is added to those just read; `flags`
  // stays as it was for putting them back.
  const int appendOnly = flags | FS_APPEND_FL;
  if (::ioctl(fd, FS_IOC_SETFLAGS, &appendOnly) != 0) {
    ::close(fd);
    GTEST_SKIP() << "cannot mark a file append-only here (needs a supporting file system and "
                    "CAP_LINUX_IMMUTABLE)";
  }
  // The result is kept and checked only after the flag is cleared: a failed check must not leave
  // behind a file that TearDown cannot delete.
  const bool appended = appendKey("after");
  ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
  EXPECT_TRUE(appended);
  const Json entries = readEntries(100);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1]["key"], "after");
}

TEST_F(AuditLogFiles, ReadSplitsAtLineFeedsOnlyAndSkipsDamagedLines) {
  ASSERT_TRUE(appendKey("a\u2028b"));
  {
    std::ofstream out(log_, std::ios::app | std::ios::binary);
    // Three lines give no entry: one that is not JSON, an array and an empty one. The fourth is an
    // object and counts, despite the carriage return before its line feed. With a limit of 4, the
    // window reaches back over skipped lines and misses the first record, which leaves two
    // entries.
    out << "garbage\n[1,2]\n\n{\"operation\":\"manual\"}\r\n";
  }
  // The literal is split before "e" because "e" is a hexadecimal digit and would otherwise become
  // part of the \x0c escape.
  ASSERT_TRUE(appendKey("c\u0085d\x0b\x0c" "e\rf"));
  const Json entries = readEntries(100);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0]["key"], "a\u2028b");
  EXPECT_EQ(entries[1]["operation"], "manual");
  EXPECT_EQ(entries[2]["key"], "c\u0085d\x0b\x0c" "e\rf");
  // Skipped lines still count against the limit.
  EXPECT_EQ(readEntries(4).size(), 2u);
}

TEST_F(AuditLogFiles, ReadClampsItsLimitAndAcceptsAMissingLog) {
  EXPECT_EQ(AuditLog::read(5, environment_, folders_)["count"], 0);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(appendKey(std::to_string(i)));
  // A limit of 0 is raised to 1 and gives the newest record, not an empty list.
  const Json newest = readEntries(0);
  ASSERT_EQ(newest.size(), 1u);
  EXPECT_EQ(newest[0]["key"], "2");
  EXPECT_EQ(readEntries(5000).size(), 3u);
}

TEST_F(AuditLogFiles, ReadOfALargeLogDropsTheFirstLineOfItsWindow) {
  ASSERT_TRUE(appendKey("before"));  // creates the folder and the log
  {
    // A megabyte of earlier records, then exactly 8 MiB of 16 KiB lines, so the read
    // window begins precisely at the start of line 0, which is dropped all the same.
    std::ofstream out(log_, std::ios::app | std::ios::binary);
    const std::string early = "{\"key\":\"early\"}\n";
    for (std::size_t written = 0; written < 1024 * 1024; written += early.size()) out << early;
    for (int i = 0; i < 512; ++i) {
      std::string line = "{\"key\":\"" + std::to_string(i) + "\",\"pad\":\"";
      // The 3 stands for the closing quote, the brace and the line feed, so each line is exactly
      // 16384 bytes however many digits its number has; 512 of them make 8 MiB.
      line += std::string(16384 - line.size() - 3, 'z') + "\"}\n";
      out << line;
    }
  }
  const Json entries = readEntries(1000);
  // The limit of 1000 is not what cuts the list: 512 lines fit in the window and the first is
  // dropped. A window can begin in the middle of a line, so its first line cannot be relied on to
  // be whole.
  ASSERT_EQ(entries.size(), 511u);
  EXPECT_EQ(entries.front()["key"], "1");
  EXPECT_EQ(entries.back()["key"], "511");
}

}  // namespace
}  // namespace orvanel::engine
