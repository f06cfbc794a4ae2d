// The memory log: its record format, what a read accepts, the limits, the private-file
// rules, repair of interrupted appends and appends from several processes at once.
#include "knowledge/memory/local_memory_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <regex>
#include <set>

#include "base/json_reader.h"
#include "knowledge/tests/memory_test_support.h"

namespace orvanel::knowledge {
namespace {

using testing::expectError;
using testing::MemoryStoreTest;
using testing::modeOf;

// Runs `body` in a child process and returns its exit status (-1 when it did not exit).
template <typename Body>
int inChild(Body body) {
  const pid_t child = ::fork();
  // `_exit` skips static destructors and the flushing of stdio buffers copied from the parent, so
  // the child neither prints buffered test output twice nor runs on into later tests. Only the low
  // eight bits of what `body` returns reach the parent.
  if (child == 0) ::_exit(body());
  int status = 0;
  // The `child < 0` test must come first: with -1, `waitpid` would wait for any child at all. A
  // failed fork, a failed wait and death by a signal all give -1, which no real exit status (0 to
  // 255) can equal.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(MemoryStoreTest, AHomeWithoutALogReadsNothingAndTouchesNothing) {
  LocalMemoryStore memory = store();
  ASSERT_TRUE(memory.entries().ok());
  EXPECT_TRUE(memory.entries().value().empty());
  ASSERT_TRUE(memory.snapshot().ok());
  EXPECT_TRUE(memory.snapshot().value().empty());
  // Checked after both reads, so a directory or lock file created by either one as a side effect
  // fails here.
  EXPECT_FALSE(exists(home_));
}

TEST_F(MemoryStoreTest, RememberAppendsOnePrivateRecordOfEightStrings) {
  LocalMemoryStore memory = store();
  KnowledgeResult<MemoryEntry> entry = memory.remember("note", "Alpha plan", "first", "/p");
  ASSERT_TRUE(entry.ok()) << entry.error().message;
  // `regex_match` has to cover the whole id, so its length is fixed at 24 characters. The size
  // arithmetic in the limit test relies on that.
  EXPECT_TRUE(std::regex_match(entry.value().id, std::regex("mem-[0-9a-f]{20}")));
  EXPECT_EQ(entry.value().status, "accepted");
  EXPECT_EQ(entry.value().createdAt, "2026-01-01T00:00:00Z");
  EXPECT_EQ(entry.value().updatedAt, "2026-01-01T00:00:00Z");
  EXPECT_EQ(modeOf(home_), 0700u);
  EXPECT_EQ(modeOf(log()), 0600u);
  EXPECT_EQ(modeOf(lockFile()), 0600u);
  EXPECT_EQ(testing::readFile(lockFile()), "");

  const std::string bytes = logBytes();
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.back(), '\n');
  // The first line feed is also the last byte, which proves that the append wrote exactly one
  // line.
  EXPECT_EQ(bytes.find('\n'), bytes.size() - 1);
  Result<Json> record = parseJsonDocument(bytes);
  ASSERT_TRUE(record.ok());
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.value().items()) {
    EXPECT_TRUE(value.is_string()) << key;
    keys.push_back(key);
  }
  // The exact list makes an added or dropped member fail here, although a read tolerates extra
  // members.
  EXPECT_EQ(keys, (std::vector<std::string>{"body", "createdAt", "id", "kind", "project", "status",
                                            "title", "updatedAt"}));
  EXPECT_EQ(memory.read(entry.value().id).value(), entry.value());

  // The starting status depends on the kind: a note starts as "accepted", work as "active".
  KnowledgeResult<MemoryEntry> work = memory.remember("work", "Ship", "", "/p");
  ASSERT_TRUE(work.ok());
  EXPECT_EQ(work.value().status, "active");
}

TEST_F(MemoryStoreTest, RememberRefusesAKindOrTitleBeforeTouchingAnyFile) {
  struct Case {
    std::string kind, title, code, message;
  };
  // The third row has both a bad kind and a blank title and expects the kind error, which fixes
  // the order of the two checks. The fifth title holds only non-ASCII white space, several bytes
  // per character in UTF-8, so a test for ASCII blanks alone would let it through.
  const std::vector<Case> cases = {
      {"Note", "x", "invalid_memory_kind", "kind must be note, decision, research, or work"},
      {"idea", "x", "invalid_memory_kind", "kind must be note, decision, research, or work"},
      {"Note", " ", "invalid_memory_kind", "kind must be note, decision, research, or work"},
      {"note", " \n\t", "empty_title", "memory title cannot be empty"},
      {"note", "\u2028\u00a0\u0085", "empty_title", "memory title cannot be empty"},
      {"work", "", "empty_title", "memory title cannot be empty"},
  };
  LocalMemoryStore memory = store();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + "/" + c.title);
    KnowledgeResult<MemoryEntry> entry = memory.remember(c.kind, c.title, "", "/p");
    ASSERT_FALSE(entry.ok());
    expectError(entry.error(), c.code, c.message);
  }
  EXPECT_FALSE(exists(home_));
}

TEST_F(MemoryStoreTest, RememberKeepsTheTitleAsGivenAndMakesAnIdEachTime) {
  LocalMemoryStore memory = store();
  KnowledgeResult<MemoryEntry> first = memory.remember("decision", " D1 ", "", "/p");
  KnowledgeResult<MemoryEntry> second = memory.remember("decision", " D1 ", "", "/p");
  ASSERT_TRUE(first.ok() && second.ok());
  // White space counts only for the emptiness check; the stored title is not trimmed.
  EXPECT_EQ(first.value().title, " D1 ");
  // Both calls have the same arguments, so an id derived from the content alone would collide, and
  // the later record would then hide the earlier one on reading.
  EXPECT_NE(first.value().id, second.value().id);
  EXPECT_EQ(memory.entries().value().size(), 2u);
}

TEST_F(MemoryStoreTest, ReadingAcceptsWhatTheFormatAllowsAndNothingElse) {
  const std::string a1 = record("a", "2026-01-01T00:00:02Z", "first");
  const std::string a2 = record("a", "2020-01-01T00:00:00Z", "second");
  const std::string b = record("b", "2026-01-01T00:00:01Z");
  // Takes its line by value, so `b` itself keeps its line feed for the other rows.
  auto unterminated = [](std::string line) {
    line.pop_back();
    return line;
  };
  struct Case {
    std::string name, log;
    std::string code;           // "" when the read succeeds
    std::set<std::string> ids;  // the entries read
    std::string bodyOfA;        // the body of "a" when it is read
  };
  // Position in the log decides, not time: `a2` is dated 2020 but follows `a1`, so "second" wins.
  // Only lines of zero length count as blank; spaces are corrupt. Leniency is for an unterminated
  // end alone: a whole record there is read and a broken one skipped, whereas a bad line that has
  // its line feed fails the entire read, even with good records after it.
  const std::vector<Case> cases = {
      {"a later line of an id wins whatever its time", a1 + a2, "", {"a"}, "second"},
      {"a last record without its line feed is read", a1 + unterminated(b), "", {"a", "b"}, "first"},
      {"blank lines are skipped", "\n" + a1 + "\n\n" + b + "\n", "", {"a", "b"}, "first"},
      {"an extra member is ignored",
       R"({"id":"a","kind":"k","project":"p","title":"t","body":"x","status":"s","createdAt":"c","updatedAt":"u","more":1})"
       "\n",
       "", {"a"}, "x"},
      {"members in any order and any escaping",
       R"({"updatedAt":"u","createdAt":"c","status":"s","body":"\u0078\/","title":"t","project":"p","kind":"k","id":"a"})"
       "\n",
       "", {"a"}, "x/"},
      {"a torn last piece is skipped", a1 + R"({"id":"zz-torn-piece","kind":"no)", "", {"a"},
       "first"},
      {"a line of spaces fails", a1 + "   \n" + b, "memory_log_corrupt", {}, ""},
      {"a record without status fails",
       R"({"id":"a","kind":"k","project":"p","title":"t","body":"x","createdAt":"c","updatedAt":"u"})"
       "\n" + b,
       "memory_log_corrupt", {}, ""},
      {"a number where a string belongs fails",
       R"({"id":1,"kind":"k","project":"p","title":"t","body":"x","status":"s","createdAt":"c","updatedAt":"u"})"
       "\n",
       "memory_log_corrupt", {}, ""},
      {"an array line fails", "[1]\n" + a1, "memory_log_corrupt", {}, ""},
      {"invalid UTF-8 fails", a1.substr(0, 20) + "\xff" + a1.substr(20), "memory_log_corrupt", {},
       ""},
      {"a torn piece that is not last fails", R"({"id":"x"})" "\n" + a1, "memory_log_corrupt", {},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeLog(c.log);
    KnowledgeResult<std::vector<MemoryEntry>> read = store().entries();
    // An empty `code` marks a row that must succeed; the others stop after the error code, so
    // their `ids` and `bodyOfA` go unused.
    if (!c.code.empty()) {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().code, c.code);
      continue;
    }
    ASSERT_TRUE(read.ok()) << read.error().message;
    std::set<std::string> ids;
    for (const MemoryEntry& entry : read.value()) {
      ids.insert(entry.id);
      // The id set would hide an entry returned twice. This check runs for each entry, so a stale
      // "first" returned beside "second" still fails.
      if (entry.id == "a") {
        EXPECT_EQ(entry.body, c.bodyOfA);
      }
    }
    EXPECT_EQ(ids, c.ids);
  }
}

TEST_F(MemoryStoreTest, ARecordMayBeExactlyTheRecordLimit) {
  const MemoryEntry probe{"mem-x", "note", "/p", "t", "", "accepted", "c", "u"};
  // Measured with an empty body. Each 'x' needs no JSON escape and adds one byte, so a body of 10
  // lands exactly on `limit` and one of 11 is a single byte over.
  const auto base = static_cast<std::int64_t>(probe.logRecord().size());
  const std::int64_t limit = base + 10;
  LocalMemoryStore memory = store(kMaximumMemoryLogBytes, limit);
  MemoryEntry fits = probe;
  fits.body = std::string(10, 'x');
  ASSERT_EQ(static_cast<std::int64_t>(fits.logRecord().size()), limit);
  // `limit` equals the size of `logRecord()`, which has no line feed, so the line feed that ends a
  // stored record must not be counted against it.
  EXPECT_TRUE(memory.encodedLine(fits).ok());
  MemoryEntry over = probe;
  over.body = std::string(11, 'x');
  ASSERT_FALSE(memory.encodedLine(over).ok());
  expectError(memory.encodedLine(over).error(), "memory_record_too_large",
              "local memory record exceeds the configured safety limit");

  // The same limit holds for a stored line.
  writeLog(over.logRecord() + "\n");
  // One oversized line fails the whole read, with a code of its own rather than
  // "memory_log_corrupt".
  ASSERT_FALSE(memory.entries().ok());
  EXPECT_EQ(memory.entries().error().code, "memory_record_too_large");
  writeLog(fits.logRecord() + "\n");
  EXPECT_TRUE(memory.entries().ok());
}

TEST_F(MemoryStoreTest, TheLogNeverGrowsPastItsLimit) {
  const std::string bytes = record("a", "u");
  const auto size = static_cast<std::int64_t>(bytes.size());
  writeLog(bytes);
  {
    // Exactly at the limit: read, but nothing more fits.
    LocalMemoryStore memory = store(size);
    EXPECT_TRUE(memory.entries().ok());
    KnowledgeResult<MemoryEntry> appended = memory.remember("note", "x", "", "/p");
    ASSERT_FALSE(appended.ok());
    expectError(appended.error(), "memory_log_too_large",
                "local memory log exceeds its safety limit");
    // The size check has to come before any write: a refused append leaves the log byte for byte
    // as it was.
    EXPECT_EQ(logBytes(), bytes);
  }
  {
    // One byte less and the file itself is over the limit, so even reading is refused, with a
    // different code from that of an append that would not fit.
    LocalMemoryStore memory = store(size - 1);
    ASSERT_FALSE(memory.entries().ok());
    expectError(memory.entries().error(), "memory_log_invalid",
                "local memory log must be private, regular, and within its limit");
  }
  {
    // A record that fits exactly, and the line feed a last record lacks counts too.
    LocalMemoryStore probe = store();
    // Run only to learn the final size. Ids have a fixed length and the fixture's time is
    // constant, so the same call later yields a record of the same length.
    ASSERT_TRUE(probe.remember("note", "x", "", "/p").ok());
    const std::string two = logBytes();
    writeLog(bytes.substr(0, bytes.size() - 1));
    // With an old log of S bytes and a new record of R, `two` is S + R. The log now holds S - 1
    // bytes, and the append needs one byte for the missing line feed plus R, again S + R. A check
    // that forgot the line feed would count S + R - 1 and wrongly accept this limit.
    LocalMemoryStore memory = store(static_cast<std::int64_t>(two.size()) - 1);
    KnowledgeResult<MemoryEntry> appended = memory.remember("note", "x", "", "/p");
    ASSERT_FALSE(appended.ok());
    EXPECT_EQ(appended.error().code, "memory_log_too_large");
    LocalMemoryStore exact = store(static_cast<std::int64_t>(two.size()));
    EXPECT_TRUE(exact.remember("note", "x", "", "/p").ok());
    EXPECT_EQ(logBytes().size(), two.size());
    EXPECT_EQ(exact.entries().value().size(), 2u);
  }
}

TEST_F(MemoryStoreTest, OnlyPrivateRegularFilesAreUsed) {
  const std::string bytes = record("a", "u");
  struct Case {
    std::string name;
    // Runs after `home_` has been removed, so each one must create the directory itself, through
    // `writeLog` or `mkdir`.
    std::function<void()> plant;
    std::string readCode, readMessage, appendCode, appendMessage;
  };
  const std::string victim = folder_ / "victim";
  // The FIFO rows also guard against hanging: a plain read-only open of a FIFO blocks until a
  // writer appears. A bad log gives different codes for reading and appending, while a bad lock
  // gives the same error for both.
  const std::vector<Case> cases = {
      {"a log of mode 0640", [&] { writeLog(bytes); ::chmod(log().c_str(), 0640); },
       "memory_log_invalid", "local memory log must be private, regular, and within its limit",
       "memory_write_failed", "local memory log is not a private regular file"},
      {"a FIFO at the log", [&] { ::mkdir(home_.c_str(), 0700); ::mkfifo(log().c_str(), 0600); },
       "memory_log_invalid", "local memory log must be private, regular, and within its limit",
       "memory_write_failed", "local memory log is not a private regular file"},
      {"a link at the log to a file",
       [&] { testing::writeFile(victim, bytes); ::chmod(victim.c_str(), 0600);
             ::mkdir(home_.c_str(), 0700); ::symlink(victim.c_str(), log().c_str()); },
       "memory_read_failed", "could not open the local memory log", "memory_write_failed",
       "could not open the local memory log"},
      {"a lock of mode 0640",
       [&] { writeLog(bytes); testing::writeFile(lockFile(), ""); ::chmod(lockFile().c_str(), 0640); },
       "memory_lock_failed", "could not secure the local memory lock", "memory_lock_failed",
       "could not secure the local memory lock"},
      {"a FIFO at the lock",
       [&] { writeLog(bytes); ::mkfifo(lockFile().c_str(), 0600); },
       "memory_lock_failed", "could not secure the local memory lock", "memory_lock_failed",
       "could not secure the local memory lock"},
      {"a link at the lock",
       [&] { writeLog(bytes); ::symlink(victim.c_str(), lockFile().c_str()); },
       "memory_lock_failed", "could not open the local memory lock", "memory_lock_failed",
       "could not open the local memory lock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home_);
    // `remove_all` deletes a symbolic link but not its target, so the victim of an earlier row has
    // to be removed separately.
    std::filesystem::remove(victim);
    c.plant();
    LocalMemoryStore memory = store();
    KnowledgeResult<std::vector<MemoryEntry>> read = memory.entries();
    ASSERT_FALSE(read.ok());
    expectError(read.error(), c.readCode, c.readMessage);
    // Uses the same planted files after the read, so the read must not have repaired or replaced
    // them.
    KnowledgeResult<MemoryEntry> appended = memory.remember("note", "x", "", "/p");
    ASSERT_FALSE(appended.ok());
    expectError(appended.error(), c.appendCode, c.appendMessage);
    // The victim does not exist in this row, so an open that followed the link and created its
    // target would leave a file here.
    if (c.name == "a link at the lock") {
      EXPECT_FALSE(exists(victim));
    }
    // Neither the read nor the append may reach through the link; the target keeps its bytes.
    if (c.name == "a link at the log to a file") {
      EXPECT_EQ(testing::readFile(victim), bytes);
    }
  }
}

TEST_F(MemoryStoreTest, ALinkToNothingAtTheLogReadsAsNoLog) {
  ::mkdir(home_.c_str(), 0700);
  ::symlink((folder_ / "nowhere").c_str(), log().c_str());
  // Unlike a link to an existing file, which is an error, a dangling link counts as an absent log,
  // and reading must not create its target.
  KnowledgeResult<std::vector<MemoryEntry>> read = store().entries();
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(read.value().empty());
  EXPECT_FALSE(exists(folder_ / "nowhere"));
}

TEST_F(MemoryStoreTest, EveryLockedOperationMakesTheDirectoryPrivateAgain) {
  writeLog(record("a", "u"));
  ::chmod(home_.c_str(), 0755);
  // A plain read is enough to bring the directory from 0755 back to 0700; no append is needed.
  ASSERT_TRUE(store().entries().ok());
  EXPECT_EQ(modeOf(home_), 0700u);
}

TEST_F(MemoryStoreTest, AnAppendRepairsTheEndOfAnInterruptedOne) {
  LocalMemoryStore memory = store();
  ASSERT_TRUE(memory.remember("note", "before", "", "/p").ok());
  const std::string clean = logBytes();

  // A torn piece is cut off before the new record.
  testing::writeFile(log(), clean + R"({"id":"zz-torn-piece","kind":"no)");
  // The read skips the torn piece, so only "before" is counted.
  EXPECT_EQ(memory.entries().value().size(), 1u);
  // Appending straight after the torn piece would fuse both into one bad line, and once that line
  // had its line feed every later read would fail as corrupt.
  ASSERT_TRUE(memory.remember("note", "after-torn", "", "/p").ok());
  std::string bytes = logBytes();
  EXPECT_EQ(bytes.find("zz-torn-piece"), std::string::npos);
  EXPECT_EQ(bytes.substr(0, clean.size()), clean);
  EXPECT_EQ(bytes.back(), '\n');
  EXPECT_EQ(memory.entries().value().size(), 2u);

  // A complete last record without its line feed gets one.
  bytes.pop_back();
  testing::writeFile(log(), bytes);
  ASSERT_TRUE(memory.remember("note", "after-cut", "", "/p").ok());
  KnowledgeResult<std::vector<MemoryEntry>> read = memory.entries();
  ASSERT_TRUE(read.ok()) << read.error().message;
  std::set<std::string> titles;
  for (const MemoryEntry& entry : read.value()) titles.insert(entry.title);
  // "after-torn" shows that the unterminated record was completed, neither cut off as torn nor
  // fused with "after-cut".
  EXPECT_EQ(titles, (std::set<std::string>{"before", "after-torn", "after-cut"}));
}

TEST_F(MemoryStoreTest, AWriteCutShortIsTakenBack) {
  LocalMemoryStore memory = store();
  ASSERT_TRUE(memory.remember("note", "before", "", "/p").ok());
  const std::string clean = logBytes();
  struct Case {
    std::string name;
    bool withLog;
  };
  for (const Case& c : {Case{"a log that exists", true}, Case{"a new log", false}}) {
    SCOPED_TRACE(c.name);
    // Each case sets up its own starting log, so the outcome of the first cannot leak into the
    // second.
    if (c.withLog) {
      testing::writeFile(log(), clean);
    } else {
      std::filesystem::remove(log());
    }
    // The file size limit cuts the write after a few bytes; SIGXFSZ ignored turns the
    // signal into a failed write(2).
    const int status = inChild([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      // Leaves room for only 20 bytes of the new record, less than its 24-character id alone, so
      // the write is sure to stop midway. The limit and the signal setting apply to the whole
      // process, which is why this runs in a child.
      const rlimit limit{static_cast<rlim_t>((c.withLog ? clean.size() : 0) + 20),
                         static_cast<rlim_t>((c.withLog ? clean.size() : 0) + 20)};
      // Distinct exit statuses tell the failures apart: 3 when the limit could not be set, 1 when
      // the append succeeded, 2 when it failed with another error.
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
      KnowledgeResult<MemoryEntry> appended = store().remember("note", "cut", "long body", "/p");
      if (appended.ok()) return 1;
      return appended.error().code == "memory_write_failed" &&
                     appended.error().message == "local memory write was incomplete"
                 ? 0
                 : 2;
    });
    EXPECT_EQ(status, 0);
    if (c.withLog) {
      EXPECT_EQ(logBytes(), clean);
    } else {
      // A log created by the failed append is removed again, not left behind empty.
      EXPECT_FALSE(exists(log()));
    }
  }
}

TEST_F(MemoryStoreTest, WritersWaitWhileASyncImportAwaitsRecovery) {
  LocalMemoryStore memory = store();
  KnowledgeResult<MemoryEntry> entry = memory.remember("work", "Ship", "", "/p");
  ASSERT_TRUE(entry.ok());
  const std::string before = logBytes();
  ::mkdir((home_ + "/.sync-import-journal.json").c_str(), 0700);
  // The braced list makes both calls before the first check. The journal planted above is a
  // directory, so its mere presence must hold writers back, without readable content.
  for (const KnowledgeError& error :
       {memory.remember("note", "x", "", "/p").error(),
        memory.update(entry.value().id, "y", std::nullopt).error()}) {
    expectError(error, "sync_import_busy", "Another sync import requires recovery");
  }
  EXPECT_EQ(logBytes(), before);
  // The refusal must release the lock on its way out, or later operations would be stuck behind
  // it.
  EXPECT_TRUE(lockIsFree());
  // Only writers are held back; reading goes on while the journal is there.
  EXPECT_EQ(memory.entries().value().size(), 1u);
}

TEST_F(MemoryStoreTest, ProcessesAppendingAtOnceLoseAndMixNothing) {
  constexpr int kProcesses = 8;
  constexpr int kEach = 10;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    if (child == 0) {
      // Built after the fork, so no store object is carried over from the parent and the processes
      // have to coordinate through the files.
      LocalMemoryStore memory = store();
      for (int i = 0; i < kEach; ++i) {
        // A gtest failure recorded in the child would never reach the parent, so the exit status
        // carries the result. Titles are unique across processes: p = 3 and i = 4 gives "n34".
        if (!memory.remember("note", "n" + std::to_string(p * kEach + i), "", "/p").ok()) {
          ::_exit(1);
        }
      }
      ::_exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string bytes = logBytes();
  std::set<std::string> ids;
  std::size_t lines = 0;
  // Splits the raw bytes instead of calling `entries()`, which merges records of one id and skips
  // a torn end and so could hide the very damage looked for here.
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = bytes.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    std::optional<MemoryEntry> entry = MemoryEntry::fromLogRecord(bytes.substr(start, end - start));
    ASSERT_TRUE(entry.has_value());
    ids.insert(entry->id);
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(kProcesses * kEach));
  // Unique ids across processes also rule out a generator whose state is copied by `fork`, since
  // each child would then produce the same sequence.
  EXPECT_EQ(ids.size(), lines);
}

TEST_F(MemoryStoreTest, ConcurrentUpdatesOfOneEntryBothSurvive) {
  KnowledgeResult<MemoryEntry> entry = store().remember("work", "Ship", "", "/p");
  ASSERT_TRUE(entry.ok());
  std::vector<pid_t> children;
  for (const char* note : {"one", "two", "three", "four"}) {
    const pid_t child = ::fork();
    // Each update adds its note to the body it finds, so the reading and the append must happen
    // under one hold of the lock. If two children started from the same old body, the later record
    // would win and the other's note would be lost.
    if (child == 0) ::_exit(store().update(entry.value().id, std::string(note), std::nullopt).ok() ? 0 : 1);
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string body = store().read(entry.value().id).value().body;
  std::set<std::string> notes;
  // The bound is `<=` so that an empty last piece is seen too. For "one\ntwo" (7 bytes) the pieces
  // are 0 to 3 and 4 to 7, then `start` is 8 and the loop ends. A leading or trailing line feed
  // would add "" to the set and fail the comparison.
  for (std::size_t start = 0; start <= body.size();) {
    const std::size_t end = std::min(body.find('\n', start), body.size());
    notes.insert(body.substr(start, end - start));
    start = end + 1;
  }
  // A set is compared because the order in which the children get the lock is not fixed.
  EXPECT_EQ(notes, (std::set<std::string>{"one", "two", "three", "four"}));
}

}  // namespace
}  // namespace orvanel::knowledge
