// One knowledge run: start-up of the store, dispatch of command words, the doctor and
// sync status reports and the envelopes.
#include "knowledge/runtime/knowledge_runtime.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "knowledge/commands/command_dispatch.h"
#include "knowledge/commands/knowledge_usage.h"
#include "knowledge/tests/machine_clock.h"
#include "knowledge/tests/temp_folder.h"

namespace orvanel::knowledge {
namespace {

using testing::modeOf;
using testing::TempFolder;

// Runs knowledge commands against a real store in a temporary folder and checks the reports, the
// file modes and the refusals at start-up. The fixture points the store and the provider roots
// into that folder, and each start() opens a runtime on the same store, so a test can start once
// to create the files, alter them, and start again. Commands go through executeKnowledgeCommand.
// Some tests bring in a second process, to see this process's locks from outside or to write to
// the same database. The envelope tests at the end need no store.
class KnowledgeRuntimeTest : public ::testing::Test {
 protected:
  KnowledgeConfiguration configuration() {
    const Environment environment = {
        {"ORVANEL_KNOWLEDGE_HOME", home_},
        {"ORVANEL_CODEX_SESSIONS_ROOT", folder_ / "codex"},
        {"ORVANEL_CLAUDE_PROJECTS_ROOT", folder_ / "claude"},
        {"ORVANEL_GROK_SESSIONS_ROOT", folder_ / "grok"},
        {"ORVANEL_OPENCODE_DATABASE", folder_ / "oc/opencode.db"},
        {"ORVANEL_ANTIGRAVITY_BRAIN_ROOT", folder_ / "ag"},
    };
    return KnowledgeConfiguration::fromEnvironment(
               environment, resolveProgramFolders(Program::kEngine, environment, folder_ / "home"))
        .value();
  }

  // A failure is recorded here and comes back as null, so a caller must check the pointer before
  // using it.
  std::unique_ptr<KnowledgeRuntime> start() {
    KnowledgeResult<std::unique_ptr<KnowledgeRuntime>> runtime =
        KnowledgeRuntime::create(configuration(), testing::machineClock());
    EXPECT_TRUE(runtime.ok()) << (runtime.ok() ? "" : runtime.error().message);
    return runtime.ok() ? std::move(runtime).value() : nullptr;
  }

  // The assertion inside ends only this helper, not the calling test, which goes on with its next
  // statement.
  void expectStartUpFails(const std::string& code, const std::string& message) {
    KnowledgeResult<std::unique_ptr<KnowledgeRuntime>> runtime =
        KnowledgeRuntime::create(configuration(), testing::machineClock());
    ASSERT_FALSE(runtime.ok());
    EXPECT_EQ(runtime.error().code, code);
    EXPECT_EQ(runtime.error().message, message);
  }

  // The order of these members matters: home_ is built from folder_ and database_ from home_, and
  // members are initialised in the order they are declared.
  TempFolder folder_;
  std::string home_ = folder_ / "k";
  std::string database_ = home_ + "/knowledge.sqlite3";
};

TEST_F(KnowledgeRuntimeTest, StartUpMakesAPrivateCurrentStore) {
  // The runtime is a temporary and is gone before the next line, so the modes below are those of a
  // store that has been closed again.
  ASSERT_NE(start(), nullptr);
  EXPECT_EQ(modeOf(home_), 0700u);
  EXPECT_EQ(modeOf(database_), 0600u);
  EXPECT_EQ(testing::sqlText(database_, "SELECT value FROM metadata WHERE key='index_format'"),
            "9");
}

TEST_F(KnowledgeRuntimeTest, DoctorReportsIntegrityOwnershipAndPolicy) {
  std::unique_ptr<KnowledgeRuntime> runtime = start();
  ASSERT_NE(runtime, nullptr);
  KnowledgeResult<Json> report = executeKnowledgeCommand(*runtime, {"doctor"});
  ASSERT_TRUE(report.ok());
  // The report is compared as a whole, so a new key must be added here too. The last five entries
  // are the common ones that basePayload puts on an answer.
  const Json expected = {
      {"operation", "doctor"},
      {"healthy", true},
      {"integrity", "ok"},
      {"database", database_},
      {"store", home_},
      {"store_owner_only", true},
      {"database_owner_only", true},
      {"read_only_sources", true},
      {"network_enabled", false},
      {"automatic_daemon", false},
      {"index_deadline_ms", 30000},
      {"forbidden_commands", {"remote", "serve", "daemon", "login", "mailbox", "cloud", "mcp"}},
      {"ok", true},
      {"protocol", "orvanel.knowledge.v1"},
      {"source_owned", true},
      {"local_only", true},
      {"remote", false}};
  EXPECT_EQ(report.value(), expected);
}

// The doctor reports the modes as they were found, and the database file is narrowed in the same
// run. That is why the report says false although the file is back at 0600 when the test looks.
TEST_F(KnowledgeRuntimeTest, DoctorSeesLooseModesAndTheRunNarrowsTheFilesAgain) {
  std::unique_ptr<KnowledgeRuntime> runtime = start();
  ASSERT_NE(runtime, nullptr);
  ASSERT_EQ(::chmod(home_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(database_.c_str(), 0644), 0);
  KnowledgeResult<Json> report = executeKnowledgeCommand(*runtime, {"doctor"});
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report.value()["store_owner_only"], false);
  EXPECT_EQ(report.value()["database_owner_only"], false);
  EXPECT_EQ(modeOf(database_), 0600u);
  EXPECT_EQ(modeOf(home_), 0755u);  // the folder is the next start-up's to refuse
}

TEST_F(KnowledgeRuntimeTest, DispatchesOnlyTheCommandsItHas) {
  std::unique_ptr<KnowledgeRuntime> runtime = start();
  ASSERT_NE(runtime, nullptr);
  // No words at all count as a request for help, and words after a help word are ignored.
  for (const Words& words : {Words{}, Words{"help"}, Words{"--help", "x"}, Words{"-h"}}) {
    SCOPED_TRACE(words.empty() ? "no words" : words.front());
    KnowledgeResult<Json> help = executeKnowledgeCommand(*runtime, words);
    ASSERT_TRUE(help.ok());
    EXPECT_EQ(help.value(), helpDocument());
  }
  struct Case {
    Words words;
    std::string code;
    std::string message;
  };
  // Command names are case-sensitive on both levels: "Help" and "sync Status" are unknown. A
  // command that takes no arguments calls a stray option an unexpected argument, as "status
  // --limit 5" shows.
  const Case cases[] = {
      {{"doctor", "now"}, "unknown_option", "Unexpected argument 'now'"},
      {{"Index"}, "unknown_command", "Orvanel Knowledge does not provide 'Index'"},
      {{"Help"}, "unknown_command", "Orvanel Knowledge does not provide 'Help'"},
      {{"index", "now"}, "unknown_option", "Unexpected argument 'now'"},
      {{"status", "--limit", "5"}, "unknown_option", "Unexpected argument '--limit'"},
      {{"Sessions", "list"}, "unknown_command", "Orvanel Knowledge does not provide 'Sessions'"},
      {{"sync"}, "usage", "sync requires keygen, export, import, or status"},
      {{"sync", "status", "x"}, "usage", "sync status takes no arguments"},
      {{"sync", "pull"}, "unknown_sync_command", "Orvanel Sync does not provide 'pull'"},
      {{"sync", "Status"}, "unknown_sync_command", "Orvanel Sync does not provide 'Status'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front() + (c.words.size() > 1 ? " " + c.words[1] : ""));
    KnowledgeResult<Json> result = executeKnowledgeCommand(*runtime, c.words);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_EQ(result.error().message, c.message);
  }
}

TEST_F(KnowledgeRuntimeTest, SyncStatusReportsTheStoresIdentityAndPeers) {
  std::unique_ptr<KnowledgeRuntime> runtime = start();
  ASSERT_NE(runtime, nullptr);
  // The expected identity is read from the store itself, since the fixture does not choose it.
  const std::string device =
      testing::sqlText(database_, "SELECT value FROM metadata WHERE key='device_id'");
  // b-peer goes in before a-peer, yet the report must list a-peer first, so an answer in insertion
  // order fails. The two change_log rows, the second of them a delete, bring the high watermark to
  // 2.
  testing::runSql(
      database_,
      "INSERT INTO sync_cursors VALUES('b-peer', 7, '2026-01-02T00:00:00Z'), ('a-peer', 3, 'x');"
      "INSERT INTO change_log(session_key, session_id, operation, recorded_at) "
      "VALUES('k', 's', 'upsert', 't'), ('k', 's', 'delete', 't')");
  KnowledgeResult<Json> status = executeKnowledgeCommand(*runtime, {"sync", "status"});
  ASSERT_TRUE(status.ok());
  const Json expected = {
      {"operation", "sync.status"},
      {"transport", "file_only"},
      {"network_enabled", false},
      {"automatic_sync", false},
      {"state",
       {{"device_id", device},
        {"high_watermark", 2},
        {"peers",
         {{{"peer_device_id", "a-peer"}, {"last_revision", 3}, {"imported_at", "x"}},
          {{"peer_device_id", "b-peer"},
           {"last_revision", 7},
           {"imported_at", "2026-01-02T00:00:00Z"}}}}}},
      {"ok", true},
      {"protocol", "orvanel.knowledge.v1"},
      {"source_owned", true},
      {"local_only", true},
      {"remote", false}};
  EXPECT_EQ(status.value(), expected);
}

TEST_F(KnowledgeRuntimeTest, StartUpRefusesUnsafeCompanionFiles) {
  // Creates the store and closes it again. SQLite removes "-wal" and "-shm" when the last
  // connection closes cleanly, which leaves both names free; symlink and mkfifo would fail on a
  // name already taken.
  ASSERT_NE(start(), nullptr);
  testing::writeFile(folder_ / "victim", "victim");
  ASSERT_EQ(::symlink((folder_ / "victim").c_str(), (database_ + "-wal").c_str()), 0);
  expectStartUpFails("store_file_unsafe", "Could not secure the knowledge database files: " + database_ +
                                              "-wal is a link: put the file itself in its place");
  // The link's target must be untouched: a start-up that followed the link could have changed a
  // file outside the store.
  EXPECT_EQ(testing::readFile(folder_ / "victim"), "victim");
  // The link has to go before the second half, or the next start-up could stop at "-wal" again and
  // not get as far as "-shm".
  ASSERT_EQ(::unlink((database_ + "-wal").c_str()), 0);

  // A plain read-only open of a FIFO waits until someone opens it for writing, so this case also
  // shows that start-up comes back with an error and does not hang.
  ASSERT_EQ(::mkfifo((database_ + "-shm").c_str(), 0600), 0);
  expectStartUpFails("store_file_unsafe", "Could not secure the knowledge database files: " + database_ +
                                              "-shm is not a regular file: move it aside");
}

TEST_F(KnowledgeRuntimeTest, StartUpRefusesAnotherUsersCompanionFile) {
  // Only root may give a file away, so for other users chown would fail before start-up was even
  // tried.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a file to another user";
  ASSERT_NE(start(), nullptr);
  // The file is an ordinary empty one, so its owner is what start-up has to object to, and the
  // message must name both user ids.
  testing::writeFile(database_ + "-shm", "");
  ASSERT_EQ(::chown((database_ + "-shm").c_str(), 65534, 65534), 0);  // nobody
  expectStartUpFails("store_file_unsafe", "Could not secure the knowledge database files: " + database_ +
                                              "-shm is owned by uid 65534, not by you (uid 0): make it yours "
                                              "(chown) or move it aside");
}

// Whether another process sees this one holding a lock on the byte at `offset` of `path`.
// SQLite keeps its write-ahead-log locks as POSIX record locks on the "-shm" file; they
// vanish if anything in the process closes a descriptor of that file.
bool lockedByThisProcess(const std::string& path, off_t offset) {
  // Taken before the fork, because the child has to compare the lock's owner with its parent's id,
  // not with its own.
  const pid_t self = ::getpid();
  // A process cannot see its own record locks through F_GETLK, and a forked child does not inherit
  // them, so the question has to be asked from a child. Having the child open the file also
  // protects the result: closing a descriptor here in the parent would drop the very locks being
  // tested.
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock probe {};
    // The probe asks for a write lock because that conflicts with shared locks as well; a
    // read-lock probe would find nothing in the way of a shared lock and report the byte as free.
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = offset;
    probe.l_len = 1;
    // F_GETLK takes no lock. It overwrites the probe with a conflicting lock, or sets the type to
    // F_UNLCK when there is none. The pid check keeps a lock held by some other process from
    // counting as ours.
    const bool held = fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK &&
                      probe.l_pid == self;
    ::_exit(held ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child's exit code carries the answer, 0 for held. A child that ended by a signal counts as
  // not held.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(KnowledgeRuntimeTest, SecuringTheFilesKeepsSQLitesLocks) {
  std::unique_ptr<KnowledgeRuntime> runtime = start();
  ASSERT_NE(runtime, nullptr);
  // Byte 128 of "-shm" is SQLite's "dead man switch": every connection in WAL mode holds a
  // shared lock on it for as long as it is open.
  constexpr off_t kDeadManSwitch = 128;
  // Confirms that the lock is there to begin with; without this the last check could not tell a
  // lost lock from one that was not taken.
  ASSERT_TRUE(lockedByThisProcess(database_ + "-shm", kDeadManSwitch));
  // Loosening the mode gives the run something to repair. A repair that opened and closed "-shm"
  // in this process would pass the mode check and still lose the lock, which the final line
  // catches.
  ASSERT_EQ(::chmod((database_ + "-shm").c_str(), 0644), 0);
  ASSERT_TRUE(executeKnowledgeCommand(*runtime, {"doctor"}).ok());
  EXPECT_EQ(modeOf(database_ + "-shm"), 0600u);
  EXPECT_TRUE(lockedByThisProcess(database_ + "-shm", kDeadManSwitch));
}

TEST_F(KnowledgeRuntimeTest, StoreStaysIntactWhileAnotherProcessWrites) {
  std::unique_ptr<KnowledgeRuntime> runtime = start();
  ASSERT_NE(runtime, nullptr);
  SQLiteDatabase& database = runtime->database();
  ASSERT_TRUE(database.execute("CREATE TABLE notes(n INTEGER)").ok());
  ASSERT_TRUE(executeKnowledgeCommand(*runtime, {"sync", "status"}).ok());
  // The writer is a separate sqlite3 process, so the two sides are kept apart by file locks alone.
  // It adds the numbers 1 to 500 in one statement and waits up to 3000 milliseconds if the
  // database is busy.
  const std::string writer =
      "sqlite3 -cmd '.timeout 3000' '" + database_ +
      "' 'WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 500) "
      "INSERT INTO notes SELECT i FROM c' >/dev/null";
  // Each round lets the other process write, then this connection, then runs a command while the
  // runtime's connection stays open. Repeating it means later writes from both sides build on a
  // log the other has touched.
  for (int round = 0; round < 5; ++round) {
    // A result of 0 means the shell ran and sqlite3 succeeded; a missing sqlite3 program fails
    // here too.
    ASSERT_EQ(std::system(writer.c_str()), 0);
    ASSERT_TRUE(
        database.execute("INSERT INTO notes VALUES(?)", {SQLiteValue::integer(-round)}).ok());
    ASSERT_TRUE(executeKnowledgeCommand(*runtime, {"doctor"}).ok());
  }
  // Five rounds of 500 rows from the other process and one from this connection: 5 * 501 = 2505. A
  // smaller count would mean that one side had overwritten the other's work.
  EXPECT_EQ(database.integer("SELECT count(*) FROM notes").value(), 2505);
  EXPECT_EQ(database.scalar("PRAGMA integrity_check").value(), "ok");
}

// The common values replace what a handler supplied under the same names, so a handler can claim
// neither failure nor remote work in a success answer. Its other keys, here operation, pass
// through.
TEST(KnowledgeEnvelopes, BasePayloadWinsOverTheHandlersValues) {
  const Json result =
      KnowledgeRuntime::basePayload({{"ok", false}, {"remote", true}, {"operation", "x"}});
  EXPECT_EQ(result, (Json{{"ok", true},
                          {"remote", false},
                          {"operation", "x"},
                          {"protocol", "orvanel.knowledge.v1"},
                          {"source_owned", true},
                          {"local_only", true}}));
}

// The extra fields hang on the ending of the code: "sync_import_commit_unknown" ends in
// "_commit_unknown" and gets them, "usage" does not.
TEST(KnowledgeEnvelopes, ErrorPayloadMarksUnknownCommits) {
  const Json plain = KnowledgeError{"usage", "m"}.payload();
  EXPECT_EQ(plain, (Json{{"ok", false},
                         {"protocol", "orvanel.knowledge.v1"},
                         {"remote", false},
                         {"error", {{"code", "usage"}, {"message", "m"}}}}));
  const Json unknown = KnowledgeError{"sync_import_commit_unknown", "m"}.payload();
  EXPECT_EQ(unknown["commit_dispatched"], true);
  EXPECT_EQ(unknown["retry_safe"], false);
  // exactly_once must be present and null, which is not the same as absent; contains is asked
  // first so that a missing key is not indexed.
  EXPECT_TRUE(unknown.contains("exactly_once") && unknown["exactly_once"].is_null());
  const KnowledgeError shortCode{"commit_unknown", "m"};  // lacks the leading "_"
  EXPECT_FALSE(shortCode.payload().contains("commit_dispatched"));
}

}  // namespace
}  // namespace orvanel::knowledge
