// The legacy imports: archive snapshots, the budgeted archive reader, the session-order
// tree, the record rules of the legacy import, and the imported tables of the store.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "base/simulated_clock.h"
#include "knowledge/memory/archive_sqlite_snapshot.h"
#include "knowledge/memory/legacy_json_tree.h"
#include "knowledge/memory/legacy_metadata_importer.h"
#include "knowledge/memory/local_archive_importer.h"
#include "knowledge/memory/read_only_archive_database.h"
#include "knowledge/model/canonical_json.h"
#include "knowledge/store/knowledge_schema.h"
#include "knowledge/store/legacy_metadata_store.h"
#include "knowledge/store/sqlite_database.h"
#include "knowledge/tests/machine_clock.h"
#include "knowledge/tests/stepping_clock.h"
#include "knowledge/tests/temp_folder.h"

namespace orvanel::knowledge {
namespace {

using testing::TempFolder;
using testing::writeFile;

// One second as a duration, so deadlines and clock positions read as multiples, for example 30 *
// kSecond.
constexpr std::chrono::seconds kSecond(1);

// A finish.json text that the schema rules accept. Cases elsewhere derive their variants by
// searching for exact pieces of it, such as "schema":1, "s1" and "2025-01-01", and by cutting off
// its last brace. If a piece is reworded here, find returns npos and replace throws, so change
// both sides together.
const std::string kFinish =
    R"({"schema":1,"session":"s1","finished_at":"2025-01-01","gauge_rung":"r","promise":[],"sequence_phase":null,"unmet_represented":0})";

// Runs `sql` on a new database file at `path` (rollback journal mode).
void makeDatabase(const std::string& path, const std::string& sql) {
  sqlite3* handle = nullptr;
  // A fatal assertion leaves just this helper; the calling test carries on without the database
  // and shows its own failures later.
  ASSERT_EQ(sqlite3_open(path.c_str(), &handle), SQLITE_OK);
  char* error = nullptr;
  // A non-fatal check, so the error text is still freed and the handle still closed when the SQL
  // fails.
  EXPECT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  // sqlite3_exec allocates the message with SQLite's own allocator, so it has to go back through
  // sqlite3_free, which accepts null.
  sqlite3_free(error);
  // Closing ends SQLite's hold on the file before the code under test reads, copies or replaces
  // it.
  sqlite3_close(handle);
}

// Compares code and message exactly, so rewording an error in the importers breaks the cases that
// expect it.
void expectError(const KnowledgeError& error, const std::string& code, const std::string& message) {
  EXPECT_EQ(error.code, code);
  EXPECT_EQ(error.message, message);
}

// Counts the entries of `temporary` whose names start with the staging prefix; rfind with position
// 0 matches at the start of the name alone. A folder that can't be listed gives 0, because the
// error is dropped and the iteration is empty.
std::size_t stagingFolders(const std::string& temporary) {
  std::size_t count = 0;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(temporary, ignored)) {
    if (entry.path().filename().string().rfind("orvanel-archive.", 0) == 0) ++count;
  }
  return count;
}

// Gives a test its own private temporary folder for staging and a separate source folder holding
// the small database w.db. Keeping the two apart lets a test count leftover staging folders
// without the source files getting in the way.
class ArchiveFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mode 0700 is a precondition for snapshots: with 0755 on this folder, creation is refused as
    // not private.
    ASSERT_EQ(::mkdir(temporary_.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(source_.c_str(), 0700), 0);
    database_ = source_ + "/w.db";
    makeDatabase(database_, "CREATE TABLE t(a TEXT); INSERT INTO t VALUES ('one');");
  }

  // Takes a snapshot staged in this fixture's temporary folder. The hook runs before the final
  // verification and may change the source or return an error; the byte limit applies to the main
  // file.
  KnowledgeResult<std::unique_ptr<ArchiveSQLiteSnapshot>> snapshot(
      const std::string& path, const ArchiveSQLiteSnapshot::MutationHook& hook = nullptr,
      std::int64_t maximumMainBytes = kMaximumArchiveMainBytes) {
    return ArchiveSQLiteSnapshot::create(path, maximumMainBytes, temporary_, hook);
  }

  // The paths below are built from folder_ in their initializers, so it has to stay declared
  // before them.
  TempFolder folder_;
  std::string temporary_ = folder_ / "tmp";
  std::string source_ = folder_ / "src";
  std::string database_;
};

// Nine bad paths go through the same call, and the staging count is taken once after the loop, so
// a folder left by one of them would show up there.
TEST_F(ArchiveFixture, RefusesUnsafeInputsBeforeStagingAnything) {
  ::mkdir((source_ + "/walled").c_str(), 0700);
  // The database is built before a directory takes its -wal name, so SQLite does not run into the
  // directory while creating the file.
  makeDatabase(source_ + "/walled/x.db", "CREATE TABLE t(a)");
  ::mkdir((source_ + "/walled/x.db-wal").c_str(), 0700);
  makeDatabase(source_ + "/fifo.db", "CREATE TABLE t(a)");
  // A blocking open of a FIFO for reading waits for a writer, so code that opened its companions
  // that way would hang here instead of returning the error.
  ASSERT_EQ(::mkfifo((source_ + "/fifo.db-shm").c_str(), 0600), 0);
  ::symlink(database_.c_str(), (source_ + "/link.db").c_str());
  ::symlink(source_.c_str(), (folder_ / "linked").c_str());
  // The companion here is a link whose target is an ordinary file. It is refused for being a link,
  // so checking the type of the target would not be enough.
  makeDatabase(source_ + "/lw.db", "CREATE TABLE t(a)");
  ::symlink(database_.c_str(), (source_ + "/lw.db-wal").c_str());
  struct Case {
    std::string path;
    const char* code;
    const char* message;
  };
  // The rows separate four kinds of refusal: a path that is relative or ends without a file name,
  // a parent folder that is itself a link, a main file or companion that is not a regular file,
  // and a main file that is absent. The linked/w.db row reaches a perfectly ordinary file, so the
  // parent has to be checked as well as the file.
  const Case cases[] = {
      {"w.db", "invalid_archive_path", "archive SQLite path must be absolute"},
      {source_ + "/", "invalid_archive_path", "archive SQLite path has no file name"},
      {source_ + "/..", "invalid_archive_path", "archive SQLite path has no file name"},
      {folder_ / "linked/w.db", "invalid_archive_file", "archive parent directory is unsafe"},
      {source_ + "/link.db", "invalid_archive_file", "archive SQLite inputs must be regular files"},
      {source_ + "/none.db", "archive_not_found", "archive SQLite database does not exist"},
      {source_ + "/walled/x.db", "invalid_archive_file",
       "archive SQLite inputs must be regular files"},
      {source_ + "/fifo.db", "invalid_archive_file", "archive SQLite inputs must be regular files"},
      {source_ + "/lw.db", "invalid_archive_file", "archive SQLite inputs must be regular files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto made = snapshot(c.path);
    // error() is read next, so an unexpected success has to stop the test here.
    ASSERT_FALSE(made);
    expectError(made.error(), c.code, c.message);
  }
  EXPECT_EQ(stagingFolders(temporary_), 0u);
}

// Pins the boundary on both sides: a limit equal to the file size passes, and one byte less fails.
TEST_F(ArchiveFixture, MainFileLimitIsInclusive) {
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(database_));
  EXPECT_TRUE(snapshot(database_, nullptr, size));
  auto over = snapshot(database_, nullptr, size - 1);
  ASSERT_FALSE(over);
  expectError(over.error(), "archive_database_too_large",
              "archive SQLite input exceeds its byte limit");
}

// Rebuilds the digest text by hand, so a change in its layout shows up here even if the snapshot
// code stays consistent with itself.
TEST_F(ArchiveFixture, DigestNamesBoundFilesAndAbsentCompanions) {
  auto made = snapshot(database_);
  ASSERT_TRUE(made) << made.error().message;
  const std::string bytes = testing::readFile(database_);
  // Built with an explicit count, because a "\0" literal converted to a string would be empty and
  // the separators would vanish.
  const std::string nul(1, '\0');
  // A bound file contributes name, NUL, size, NUL, hash; an absent companion contributes name,
  // NUL, "absent". Newlines join the entries, with none at the end. An 8192-byte w.db starts the
  // text as w.db, NUL, 8192, NUL, hash, followed by the -shm and then the -wal entry. Just the
  // file name goes in, not the folder, so the digest does not depend on where the archive lies.
  const std::string text = "w.db" + nul + std::to_string(bytes.size()) + nul + sha256(bytes) +
                           "\nw.db-shm" + nul + "absent\nw.db-wal" + nul + "absent";
  EXPECT_EQ(made.value()->sourceDigest(), sha256(text));
  EXPECT_EQ(testing::readFile(made.value()->stagedDatabasePath()), bytes);
  EXPECT_EQ(made.value()->sourcePath(), database_);
  // No folder x exists, so the system could not resolve this path as written. It works because the
  // path is first reduced as text to the plain one, which is also what sourcePath reports.
  auto again = snapshot(source_ + "/./x/../w.db");
  ASSERT_TRUE(again);
  EXPECT_EQ(again.value()->sourceDigest(), made.value()->sourceDigest());
  EXPECT_EQ(again.value()->sourcePath(), database_);
  // The path is copied out first because the snapshot that holds it is destroyed two lines below.
  const std::string staging = made.value()->stagingDirectory();
  EXPECT_EQ(testing::modeOf(staging) & 0777, 0700u);
  // Destroying the snapshot removes its staging folder, so the staged path is usable just as long
  // as the snapshot object lives.
  made.value().reset();
  EXPECT_FALSE(std::filesystem::exists(staging));
}

// Uses the hook to alter the source at the one moment that matters, after the copy and before the
// verification. A changed source has to fail the whole snapshot and leave no staging folder
// behind.
TEST_F(ArchiveFixture, ChangesBetweenCopyAndVerificationFailTheSnapshot) {
  const std::string original = testing::readFile(database_);
  std::string rewritten = original;
  // Flips one bit of the last byte, so the length stays equal and a comparison of sizes alone
  // would miss the change.
  rewritten[rewritten.size() - 1] ^= 1;
  struct Case {
    const char* name;
    std::function<void()> change;
    const char* code;
    const char* message;
  };
  // A companion or journal that appears is reported as changed sidecars even when it is empty; a
  // main file that is rewritten or replaced is reported as changed files.
  const std::vector<Case> cases = {
      {"rewritten with the same size", [&] { writeFile(database_, rewritten); }, "archive_changed",
       "archive SQLite files changed during import"},
      {"a companion appears", [&] { writeFile(database_ + "-wal", ""); }, "archive_changed",
       "archive SQLite sidecars changed during import"},
      {"a journal appears", [&] { writeFile(database_ + "-journal", ""); }, "archive_changed",
       "archive SQLite sidecars changed during import"},
      {"replaced under its name",
       [&] {
         writeFile(database_ + ".new", original);
         // The rename puts a different file under the same name with identical bytes, so comparing
         // contents alone would not notice it.
         std::filesystem::rename(database_ + ".new", database_);
       },
       "archive_changed", "archive SQLite files changed during import"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts back the starting state, because the cases before this one leave a changed database, a
    // -wal or a -journal, and the next snapshot must begin from an unchanged source.
    writeFile(database_, original);
    std::filesystem::remove(database_ + "-wal");
    std::filesystem::remove(database_ + "-journal");
    // Returns success after making the change, so the failure that follows comes from the
    // verification and not from the hook.
    auto made = snapshot(database_, [&]() -> KnowledgeStatus {
      c.change();
      return {};
    });
    ASSERT_FALSE(made);
    expectError(made.error(), c.code, c.message);
    EXPECT_EQ(stagingFolders(temporary_), 0u);
  }
  // An error from the hook itself stops the snapshot, reaches the caller with its own code and
  // message, and still cleans up the staging folder.
  auto hooked = snapshot(database_, []() -> KnowledgeStatus {
    return KnowledgeError{"hook_failed", "the hook said no"};
  });
  ASSERT_FALSE(hooked);
  expectError(hooked.error(), "hook_failed", "the hook said no");
  EXPECT_EQ(stagingFolders(temporary_), 0u);
}

// A journal with the header below blocks a snapshot. An inert one lets it through, but the journal
// is looked at again at verification, so one that becomes active in the meantime is caught.
TEST_F(ArchiveFixture, RollbackJournalRefusedWhileActiveAndWatchedWhenInert) {
  const std::string journal = database_ + "-journal";
  const std::string header("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
  // 8 header bytes and 504 zeros make 512 bytes, the same length as the zero-filled inert journal
  // below, so the header and not the size decides.
  writeFile(journal, header + std::string(504, '\0'));
  auto active = snapshot(database_);
  ASSERT_FALSE(active);
  expectError(active.error(), "archive_changed", "archive SQLite rollback journal is active");
  // Two inert forms: 512 zero bytes, and an empty file.
  for (const std::string& inert : {std::string(512, '\0'), std::string()}) {
    writeFile(journal, inert);
    auto made = snapshot(database_);
    ASSERT_TRUE(made) << made.error().message;
    // The snapshot already exists when the journal turns active. verifySourceUnchanged has to read
    // the journal again and gives the message for an active one rather than the general one for
    // changed sidecars.
    writeFile(journal, header + std::string(504, '\0'));
    auto verified = made.value()->verifySourceUnchanged();
    ASSERT_FALSE(verified);
    expectError(verified.error(), "archive_changed", "archive SQLite rollback journal is active");
  }
  // A journal is never part of the digest.
  std::filesystem::remove(journal);
  // The first snapshot sees no journal and the second an empty one; both must give the same
  // digest.
  auto without = snapshot(database_);
  writeFile(journal, "");
  auto with = snapshot(database_);
  ASSERT_TRUE(without);
  ASSERT_TRUE(with);
  EXPECT_EQ(without.value()->sourceDigest(), with.value()->sourceDigest());
}

TEST_F(ArchiveFixture, SharedTemporaryDirectoryIsRefused) {
  ::chmod(temporary_.c_str(), 0755);
  auto made = snapshot(database_);
  ASSERT_FALSE(made);
  expectError(made.error(), "archive_stage_failed", "temporary storage is not private");
  // The mode is still 0755 afterwards: the importer refuses the folder and does not tighten its
  // permissions itself.
  EXPECT_EQ(testing::modeOf(temporary_) & 0777, 0755u);
}

// --- the archive import and the legacy readers ------------------------------------------

TEST_F(ArchiveFixture, ArchiveImportTurnsRowsIntoContentAddressedEntries) {
  struct Case {
    const char* name;
    std::string sql;
    const char* code;  // "" when the import succeeds
    std::string message;
  };
  // The time column may be just "timestamp", and then its value serves as both creation and update
  // time. A view named documents is refused as the wrong kind of object, not treated as absent,
  // and a NULL name is an invalid value while an empty one fails only together with an empty path.
  const Case cases[] = {
      {"a summary table with only a timestamp column",
       "CREATE TABLE summary_entries(title TEXT, content TEXT, source_path TEXT, category TEXT, "
       "timestamp REAL); INSERT INTO summary_entries VALUES ('T','body','/p','Design',1.5);",
       "", ""},
      {"a NULL name",
       "CREATE TABLE documents(path TEXT, name TEXT, content TEXT, created_at TEXT);"
       "INSERT INTO documents VALUES ('/a',NULL,'c','t');",
       "invalid_archive_record", "archive record contains an invalid value"},
      {"no path and no name",
       "CREATE TABLE documents(path TEXT, name TEXT, content TEXT, created_at TEXT);"
       "INSERT INTO documents VALUES ('','','c','t');",
       "invalid_archive_record", "documents row has no path or name"},
      {"a missing column", "CREATE TABLE documents(path TEXT, name TEXT, created_at TEXT);",
       "invalid_archive_schema", "documents table is missing required column content"},
      {"no time column", "CREATE TABLE documents(path TEXT, name TEXT, content TEXT);",
       "invalid_archive_schema", "documents table must include a recognized timestamp column"},
      {"a view", "CREATE TABLE x(a); CREATE VIEW documents AS SELECT 1;", "invalid_archive_schema",
       "documents must be an ordinary SQLite table"},
      {"neither shape", "CREATE TABLE notes(a TEXT);", "unsupported_archive_schema",
       "archive must contain a documents or summary_entries table"},
  };
  const std::string home = folder_ / "home";
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new file name per case, a1.db, a2.db and so on, so no case inherits tables from an earlier
    // one.
    const std::string archive = source_ + "/a" + std::to_string(++number) + ".db";
    makeDatabase(archive, c.sql);
    LocalMemoryStore memory(home, kMaximumMemoryLogBytes, kMaximumMemoryRecordBytes,
                            testing::machineClock());
    LocalArchiveImporter importer(temporary_);
    auto receipt = importer.importSQLite(archive, memory);
    EXPECT_EQ(stagingFolders(temporary_), 0u);
    if (std::string(c.code).empty()) {
      ASSERT_TRUE(receipt) << receipt.error().message;
      EXPECT_EQ(receipt.value().shapes, std::vector<std::string>{"summary_entries"});
      // The id hashes the canonical payload with the content as stored, "body". The "Category:
      // Design" line is added just to the entry's text and takes no part in the hash. The REAL
      // value 1.5 enters as the text "1.5" for both times.
      const std::string hash = sha256(CanonicalJSON::payload(Json{{"shape", "summary_entries"},
                                                                  {"title", "T"},
                                                                  {"content", "body"},
                                                                  {"source_path", "/p"},
                                                                  {"category", "Design"},
                                                                  {"created_at", "1.5"},
                                                                  {"updated_at", "1.5"}}));
      auto entry = memory.read("archive-summary-" + hash);
      ASSERT_TRUE(entry) << entry.error().message;
      EXPECT_EQ(entry.value(), (MemoryEntry{"archive-summary-" + hash, "work", "/p", "T",
                                            "Category: Design\n\nbody", "complete", "1.5", "1.5"}));
    } else {
      ASSERT_FALSE(receipt);
      expectError(receipt.error(), c.code, c.message);
    }
  }
}

// Adds a metadata importer that stages in the same temporary folder. The importer is constructed
// before SetUp creates that folder, so its constructor must not depend on the folder being there.
class LegacyReaderFixture : public ArchiveFixture {
 protected:
  LegacyMetadataImporter importer_{kLegacyMaximumDiffBytes, temporary_, testing::machineClock()};
};

TEST_F(LegacyReaderFixture, ProjectsPairEveryProjectRowWithItsFolders) {
  const std::string path = source_ + "/pr.db";
  // Tables are recognized by their columns and not by name: p serves as the project table and f as
  // the folder table. The table other has the project columns plus an extra one and is passed over
  // without an error.
  makeDatabase(
      path,
      "CREATE TABLE p(id TEXT, name TEXT, description TEXT, created_at TEXT, last_active TEXT,"
      " is_active INTEGER, metadata TEXT, status TEXT, archived_at TEXT);"
      "CREATE TABLE f(project_id TEXT, folder_path TEXT, folder_type TEXT, added_at TEXT);"
      "CREATE TABLE other(id TEXT, name TEXT, description TEXT, created_at TEXT, last_active TEXT,"
      " is_active INTEGER, metadata TEXT, status TEXT, archived_at TEXT, extra TEXT);"
      "INSERT INTO p VALUES ('a','A',NULL,'c','2',1,'not json','s',NULL),"
      " ('b','B',NULL,'c','1',0,'[1]','s',NULL), ('b','B2',NULL,'c','3',0,NULL,'s',NULL);"
      "INSERT INTO f VALUES ('b','/b1','m','x'), ('b','/b2','m','y'), ('z','/z','m','w');");
  auto read = importer_.readProjects(path);
  ASSERT_TRUE(read) << read.error().message;
  std::vector<std::string> pairs;
  for (const ImportedProject& r : read.value().records)
    pairs.push_back(r.projectID + r.name + ":" + r.path);
  // Works like a left join on the project id. Project a has no folder and yields one record with
  // an empty path, both rows with id b pair with both folders, and the folder of the unknown
  // project z drops out: 1 + 2 * 2 = 5.
  EXPECT_EQ(pairs, (std::vector<std::string>{"aA:", "bB:/b1", "bB:/b2", "bB2:/b1", "bB2:/b2"}));
  const Json lone = Json::parse(read.value().records[0].payloadJSON);
  // Metadata that does not parse is kept as a plain string, while '[1]' in the next record becomes
  // a real JSON array.
  EXPECT_EQ(lone["metadata"], "not json");
  // A project without a folder gets empty strings for the folder fields, not nulls.
  EXPECT_EQ(lone["folder_path"], "");
  EXPECT_EQ(lone["folder_added_at"], "");
  EXPECT_EQ(Json::parse(read.value().records[1].payloadJSON)["metadata"], Json::parse("[1]"));
  EXPECT_EQ(read.value().source.recordCount, 5);
  EXPECT_EQ(stagingFolders(temporary_), 0u);
}

// The record time is taken from ts, or from created_at when ts is NULL or empty; the payload keeps
// what the row held.
TEST_F(LegacyReaderFixture, DiffsTakeTheirTimeFromCreationWhenTsIsEmpty) {
  const std::string path = source_ + "/d.db";
  makeDatabase(path,
               "CREATE TABLE file_diffs(id INTEGER, ts TEXT, abs_path TEXT, rel_path TEXT,"
               " git_repo_path TEXT, head_hash TEXT, diff_content TEXT, additions INTEGER,"
               " deletions INTEGER, file_size REAL, created_at TEXT, committed_hash TEXT,"
               " parent_hash TEXT, change_type TEXT, ai_session_id TEXT, agent_name TEXT);"
               "INSERT INTO file_diffs VALUES "
               "(1,NULL,'/r/a','a','/r',NULL,'d',1,2,0.25,'c1',NULL,NULL,NULL,'s',NULL),"
               " (2,'','/r/b','b','/r',NULL,'d',1,2,3,'c2',NULL,NULL,NULL,'s',NULL),"
               " (3,'t3','/r/c','c','/r',NULL,'d',1,2,3,'c3',NULL,NULL,NULL,'s',NULL);");
  auto read = importer_.readWorkDiffs(path);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read.value().records.size(), 3u);
  // Row 1 has a NULL ts and row 2 an empty one, so both fall back to c1 and c2. Row 3 keeps its
  // own t3.
  EXPECT_EQ(read.value().records[0].recordedAt, "c1");
  EXPECT_EQ(read.value().records[1].recordedAt, "c2");
  EXPECT_EQ(read.value().records[2].recordedAt, "t3");
  const Json payload = Json::parse(read.value().records[0].payloadJSON);
  EXPECT_EQ(payload["file_size"], 0.25);
  // The fallback leaves the payload alone: ts stays null there, so the hash reflects the source
  // row and not the derived time.
  EXPECT_TRUE(payload["ts"].is_null());
  // Hashing the parsed payload again gives the stored hash, so a record can be checked from its
  // payload and kind name.
  EXPECT_EQ(read.value().records[0].hash, LegacyMetadataImporter::recordHash("work_diff", payload));
}

// An unrelated extra table does no harm, but an extra column in one of the four known tables makes
// the whole source unsupported.
TEST_F(LegacyReaderFixture, SessionMetadataAcceptsAFifthTableButNotAnExtraColumn) {
  const std::string tables =
      "CREATE TABLE titles(provider TEXT, native_id TEXT, title TEXT, updated_at TEXT);"
      "CREATE TABLE tags(provider TEXT, native_id TEXT, tag TEXT, created_at TEXT);"
      "CREATE TABLE lineage(provider TEXT, native_id TEXT, parent_provider TEXT,"
      " parent_native_id TEXT, reason TEXT, created_at TEXT);"
      "CREATE TABLE pending_forks(id INTEGER, parent_provider TEXT, parent_native_id TEXT,"
      " intended_name TEXT, intended_reason TEXT, note TEXT, created_at TEXT,"
      " resolved_child_provider TEXT, resolved_child_native_id TEXT, resolved_at TEXT);"
      "INSERT INTO pending_forks VALUES (1,'codex','s1','n','r',NULL,'t',NULL,'kid',NULL);";
  makeDatabase(source_ + "/sm.db", tables + "CREATE TABLE fifth(a);");
  auto read = importer_.readSessionMetadata(source_ + "/sm.db");
  ASSERT_TRUE(read) << read.error().message;
  // The other three tables are empty, so the one pending fork is the single record.
  ASSERT_EQ(read.value().records.size(), 1u);
  EXPECT_EQ(Json::parse(read.value().records[0].payloadJSON)["unmatched_preserved"], false);
  // A separate file, so the refusal comes from the added column and not from the table fifth.
  makeDatabase(source_ + "/smx.db", tables + "ALTER TABLE tags ADD COLUMN extra TEXT;");
  auto refused = importer_.readSessionMetadata(source_ + "/smx.db");
  ASSERT_FALSE(refused);
  expectError(refused.error(), "unsupported_legacy_schema",
              "tags does not match the supported legacy schema");
  EXPECT_EQ(stagingFolders(temporary_), 0u);
}

// Two folders hold byte-identical files, which separates the two ways of counting: per file read
// and per distinct record. The second run then shows that importing again adds nothing.
TEST_F(LegacyReaderFixture, ARunStoresDistinctRecordsOnceAndCountsEveryFile) {
  const std::string root = folder_ / "so";
  for (const char* folder : {"/a", "/b"}) {
    std::filesystem::create_directories(root + folder);
    writeFile(root + folder + "/finish.json", kFinish);
  }
  auto opened = SQLiteDatabase::open(folder_ / "knowledge.sqlite3", testing::machineClock());
  ASSERT_TRUE(opened);
  // The schema has to be in place before a run, since the run writes into its tables.
  ASSERT_TRUE(KnowledgeSchema(opened.value()).migrate());
  // Options that name no source are a usage error, not an import of nothing.
  auto none = importer_.run({}, opened.value());
  ASSERT_FALSE(none);
  expectError(none.error(), "usage",
              "import-legacy-metadata requires at least one explicit source path");
  LegacyMetadataImportOptions options;
  options.sessionOrderRoot = root;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    // A new importer per run, because the limits checked by reserve add up over the life of one
    // importer.
    LegacyMetadataImporter importer(kLegacyMaximumDiffBytes, temporary_, testing::machineClock());
    auto receipt = importer.run(options, opened.value());
    ASSERT_TRUE(receipt) << receipt.error().message;
    const Json json = receipt.value().json();
    const std::string hash = receipt.value().batch.sessionOrder.at(0).hash;
    // Duplicates are removed before the store sees them, so the count is 1, and the second run
    // reports 1 existing record rather than 2.
    EXPECT_EQ(json["counts"]["session_order"], 1);
    EXPECT_EQ(json["imported"], run == 0 ? 1 : 0);
    EXPECT_EQ(json["existing"], run == 0 ? 0 : 1);
    // The receipt's digest covers the distinct records, here one hash. The digest of the source
    // further down covers both files, so the same hash appears twice, joined by a newline.
    EXPECT_EQ(json["records_sha256"], sha256(hash));
    EXPECT_EQ(json["sources"][0]["records"], 2);
    EXPECT_EQ(json["sources"][0]["records_sha256"], sha256(hash + "\n" + hash));
  }
}

// --- the archive reader ---------------------------------------------------------------

class ArchiveReaderFixture : public ::testing::Test {
 protected:
  // Builds a numbered database from `sql` and opens it with the reader. On failure it records the
  // error and returns null, so callers check for null before using it.
  std::unique_ptr<ReadOnlyArchiveDatabase> open(const std::string& sql) {
    const std::string path = folder_ / ("r" + std::to_string(++count_) + ".db");
    makeDatabase(path, sql);
    auto opened = ReadOnlyArchiveDatabase::open(path);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
    return opened ? std::move(opened).value() : nullptr;
  }
  TempFolder folder_;
  int count_ = 0;
};

// Stores one cell per case and reads it under one policy. text() takes text values alone; scalar()
// also takes NULL, which becomes an empty string, and numbers, which become text. Both refuse a
// value longer than their limit.
TEST_F(ArchiveReaderFixture, PoliciesAdmitOnlyTheirValues) {
  using P = ArchiveColumnPolicy;
  struct Case {
    const char* name;
    const char* value;  // SQL expression of the one cell
    ArchiveColumnPolicy policy;
    std::string text;  // the subscript's text, or the expected error message
    bool fails;
  };
  // Limits are inclusive and apply to the text form: 1234 has 4 characters and passes scalar(4),
  // 12345 has 5 and fails. An integer under text() is refused for its type, although "7" would
  // fit.
  const Case cases[] = {
      {"text at its limit", "'abcd'", P::text(4), "abcd", false},
      {"text past its limit", "'abcde'", P::text(4), "archive contains an oversized record", true},
      {"null under text", "NULL", P::text(4), "archive record contains an invalid value", true},
      {"null under scalar", "NULL", P::scalar(4), "", false},
      {"integer under text", "7", P::text(4), "archive record contains an invalid value", true},
      {"integer under scalar", "1234", P::scalar(4), "1234", false},
      {"integer counted as text", "12345", P::scalar(4), "archive contains an oversized record",
       true},
      {"real under scalar", "1.5", P::scalar(8), "1.5", false},
      {"blob under scalar", "x'00'", P::scalar(8), "archive record contains an invalid value",
       true},
      {"invalid UTF-8", "CAST(x'ff' AS TEXT)", P::text(8), "archive record contains invalid UTF-8",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Column v has no declared type, so SQLite converts nothing and 7 stays an integer. A TEXT
    // column would turn it into '7' and defeat the cases about types.
    auto database = open(std::string("CREATE TABLE t(v); INSERT INTO t VALUES (") + c.value + ");");
    ASSERT_NE(database, nullptr);
    std::int64_t rows = 0, bytes = 0;
    auto read = database->typedRows("t", {"v"}, {c.policy}, {10, 100, 1000, rows, bytes, nullptr});
    if (c.fails) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, c.text);
    } else {
      ASSERT_TRUE(read) << read.error().message;
      ASSERT_EQ(read.value().size(), 1u);
      EXPECT_EQ(read.value()[0][0], c.text);
    }
  }
}

// Covers the three outcomes of a lookup: columns for an ordinary table, an empty optional for a
// missing one, and an error for a view, a table with too many columns or an invalid name.
TEST_F(ArchiveReaderFixture, SchemaLookupRefusesWhatIsNotAnOrdinaryTable) {
  std::string wide = "CREATE TABLE wide(";
  // Builds 257 columns, c0 to c256, with a comma before each but the first.
  for (int i = 0; i < 257; ++i) wide += (i ? ",c" : "c") + std::to_string(i);
  wide += ");";
  auto database = open(
      "CREATE TABLE Documents(Path TEXT, name TEXT); CREATE VIEW v AS SELECT 1;"
      "CREATE TABLE \"q\"\"t\"(a TEXT); INSERT INTO \"q\"\"t\" VALUES ('quoted');" +
      wide);
  ASSERT_NE(database, nullptr);
  // The table is found although its declared name is Documents. The result maps lower-case column
  // names to the declared ones, so "path" leads to "Path".
  auto documents = database->columnsIfTable("documents");
  ASSERT_TRUE(documents);
  ASSERT_TRUE(documents.value());
  EXPECT_EQ(*documents.value(),
            (std::map<std::string, std::string>{{"name", "name"}, {"path", "Path"}}));
  auto missing = database->columnsIfTable("none");
  // A missing table is a successful answer: the result holds an optional that is empty. Check both
  // layers, as these two lines do.
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing.value());
  auto view = database->columnsIfTable("v");
  ASSERT_FALSE(view);
  expectError(view.error(), "invalid_archive_schema", "v must be an ordinary SQLite table");
  auto tooWide = database->columnsIfTable("wide");
  ASSERT_FALSE(tooWide);
  expectError(tooWide.error(), "archive_too_many_records", "archive contains too many records");
  // The length is given so that the NUL stays inside the name; without it the string would end at
  // "a".
  auto badName = database->columnsIfTable(std::string("a\0b", 3));
  ASSERT_FALSE(badName);
  expectError(badName.error(), "invalid_archive_schema", "archive table name is invalid");
  auto quoted = database->columnsIfTable("q\"t");
  ASSERT_TRUE(quoted);
  ASSERT_TRUE(quoted.value());
  std::int64_t rows = 0, bytes = 0;
  // The table name holds a double quote, so it reads back correctly only if the quote is doubled
  // when the name is put into SQL.
  auto read = database->rows("q\"t", {"a"}, {ArchiveColumnPolicy::text(10)},
                             {10, 100, 1000, rows, bytes, nullptr});
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value(), (std::vector<std::vector<std::string>>{{"quoted"}}));
  auto tables = database->tableNames();
  ASSERT_TRUE(tables);
  // The view v is left out, and names come back as declared, not in lower case.
  EXPECT_EQ(tables.value(), (std::vector<std::string>{"Documents", "q\"t", "wide"}));
}

// The counters belong to the caller and are passed on from call to call, so one budget can cover
// several tables.
TEST_F(ArchiveReaderFixture, BudgetsSpanTablesAndTheDeadlineStopsBeforeARow) {
  auto database = open(
      "CREATE TABLE a(v TEXT); CREATE TABLE b(v TEXT);"
      "INSERT INTO a VALUES ('1'),('2'); INSERT INTO b VALUES ('3'),('4');");
  ASSERT_NE(database, nullptr);
  // Both calls below share these counters. Table a uses 2 of the 3 rows allowed; the first row of
  // b fits as the third and the next one exceeds the limit.
  std::int64_t rows = 0, bytes = 0;
  const ArchiveColumnPolicy text = ArchiveColumnPolicy::text(8);
  ASSERT_TRUE(database->rows("a", {"v"}, {text}, {3, 100, 1000, rows, bytes, nullptr}));
  auto second = database->rows("b", {"v"}, {text}, {3, 100, 1000, rows, bytes, nullptr});
  ASSERT_FALSE(second);
  expectError(second.error(), "archive_too_many_records", "archive contains too many records");
  // New counters, so the rows counted above do not matter. One byte in total cannot hold the two
  // one-byte values of table a.
  std::int64_t rows2 = 0, bytes2 = 0;
  auto aggregate = database->rows("a", {"v"}, {text}, {10, 100, 1, rows2, bytes2, nullptr});
  ASSERT_FALSE(aggregate);
  expectError(aggregate.error(), "archive_import_too_large",
              "archive exceeds the aggregate import safety limit");
  const SimulatedClock clock(5 * kSecond);
  // The clock stands at 5 seconds and the deadline at 4, so it has passed before reading begins.
  // rows3 staying at 0 shows that no row was counted first.
  const ArchiveDeadline passed{&clock, 4 * kSecond};
  std::int64_t rows3 = 0, bytes3 = 0;
  auto late = database->rows("a", {"v"}, {text}, {10, 100, 1000, rows3, bytes3, &passed});
  ASSERT_FALSE(late);
  expectError(late.error(), "legacy_metadata_deadline",
              "legacy metadata import exceeded 30 seconds");
  EXPECT_EQ(rows3, 0);
}

// --- the session-order tree and records -------------------------------------------------

std::string withMember(const std::string& object, const std::string& member) {
  // Drops the closing brace and appends the member: {"a":1} with "b":2 becomes {"a":1,"b":2}. The
  // object must end in its brace and already have a member, or the comma would make it invalid.
  return object.substr(0, object.size() - 1) + "," + member + "}";
}

// Feeds variants of the two record kinds to the parser. Text that is not a JSON object and JSON
// that misses the schema have different codes, so callers can tell them apart.
TEST(SessionOrderRecords, AcceptOnlyTheSchemaOneShapes) {
  // Leaves out prepare_dir and workflow_dir, the two optional keys that later cases add back with
  // a wrong type and with null.
  const std::string gauge =
      R"({"brand":"b","confidence":0.5,"config_fingerprint":{},"cwd":"/c","disputed":false,"history":[],"model_reco":null,"next":[],"overlay":[],"prompt_head":"p","rung":"r","schema":1,"session":"s","signals":{},"source":"x","transcript_path":null,"ts":"t"})";
  struct Case {
    const char* name;
    const char* file;
    std::string data;
    const char* code;  // "" when accepted
    const char* message;
  };
  auto schema = [&](const std::string& value) {
    std::string text = kFinish;
    // The piece "schema":1 is 10 characters long with its quotes, so exactly the key and its value
    // are replaced.
    text.replace(text.find("\"schema\":1"), 10, "\"schema\":" + value);
    return text;
  };
  // The cases keep pointers into this string, so it has to outlive the table and stay unmodified.
  const std::string mismatch = "finish.json does not match schema 1";
  // Points that are easy to break: schema 1.5 passes, 1e300 lies far outside the 64-bit integer
  // range and must be refused cleanly, an empty session is refused while an empty time is
  // accepted, and a bare number counts as invalid JSON whereas an array is reported as not being
  // an object.
  const Case cases[] = {
      {"finish", "finish.json", kFinish, "", ""},
      {"schema 1.5", "finish.json", schema("1.5"), "", ""},
      {"schema 2", "finish.json", schema("2"), "unsupported_legacy_schema", mismatch.c_str()},
      {"schema as text", "finish.json", schema("\"1\""), "unsupported_legacy_schema",
       mismatch.c_str()},
      {"schema 1e300", "finish.json", schema("1e300"), "unsupported_legacy_schema",
       mismatch.c_str()},
      {"extra key", "finish.json", withMember(kFinish, R"("extra":1)"), "unsupported_legacy_schema",
       mismatch.c_str()},
      {"empty session", "finish.json",
       std::string(kFinish).replace(kFinish.find("\"s1\""), 4, "\"\""), "unsupported_legacy_schema",
       mismatch.c_str()},
      {"time of 129 bytes", "finish.json",
       std::string(kFinish).replace(kFinish.find("\"2025-01-01\""), 12,
                                    "\"" + std::string(129, 't') + "\""),
       "unsupported_legacy_schema", mismatch.c_str()},
      {"empty time", "finish.json",
       std::string(kFinish).replace(kFinish.find("\"2025-01-01\""), 12, "\"\""), "", ""},
      {"gauge without optional keys", "gauge.json", gauge, "", ""},
      {"gauge with a numeric prepare_dir", "gauge.json", withMember(gauge, R"("prepare_dir":5)"),
       "unsupported_legacy_schema", "gauge.json does not match schema 1"},
      {"gauge with a null workflow_dir", "gauge.json", withMember(gauge, R"("workflow_dir":null)"),
       "", ""},
      {"an array", "finish.json", "[1]", "invalid_legacy_record",
       "session-order record must be a JSON object"},
      {"a bare number", "finish.json", "1", "invalid_legacy_record",
       "session-order record contains invalid JSON"},
      {"not JSON", "finish.json", "{", "invalid_legacy_record",
       "session-order record contains invalid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = sessionOrderRecord(c.file, c.data, "d");
    if (std::string(c.code).empty()) {
      ASSERT_TRUE(record) << record.error().message;
      // The hash covers "session_order." with the kind, a NUL and the payload, so equal payloads
      // of different kinds get different hashes.
      EXPECT_EQ(record.value().hash, sha256(std::string("session_order.") + record.value().kind +
                                            std::string(1, '\0') + record.value().payloadJSON));
    } else {
      ASSERT_FALSE(record);
      expectError(record.error(), c.code, c.message);
    }
  }
}

// Builds a small tree in a temporary folder and reads it under a clock the test controls.
// deadline_ points at clock_, so moving that clock past 30 seconds makes the deadline pass without
// waiting.
class TreeFixture : public ::testing::Test {
 protected:
  void put(const std::string& relative, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(folder_ / relative).parent_path());
    writeFile(folder_ / relative, bytes);
  }
  // Binds a new tree with a depth limit of 4 and reads the three selected file names. The tree is
  // handed out through the parameter because the digest and the verification are asked of the same
  // object after the read.
  KnowledgeResult<std::vector<LegacyJSONTree::FileRecord>> readTree(
      std::unique_ptr<LegacyJSONTree>& tree) {
    auto bound = LegacyJSONTree::bind(folder_.path(), 4);
    if (!bound) return bound.error();
    tree = std::move(bound).value();
    return tree->read({"gauge.json", "finish.json", "audit-report.json"}, 10000, 4194304, 83886080,
                      deadline_);
  }
  TempFolder folder_;
  testing::SteppingClock clock_;
  ArchiveDeadline deadline_{&clock_, 30 * kSecond};
};

TEST_F(TreeFixture, WalksWithinItsDepthAndRefusesLinks) {
  // This file has to be found; the entries after it must be skipped without an error: a name not
  // asked for, a name differing in case, and a folder that bears a selected name.
  put("a/b/c/gauge.json", "{}");
  put("a/notes.json", "x");
  put("a/Gauge.json", "x");
  std::filesystem::create_directories(folder_ / "gauge.json");
  std::unique_ptr<LegacyJSONTree> tree;
  auto read = readTree(tree);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read.value().size(), 1u);
  EXPECT_EQ(read.value()[0].path, "a/b/c/gauge.json");
  // Two levels of hashing: a file gives the hash of its path, a NUL and its content hash, and the
  // source digest hashes the list of those. With one file the list is that single hash.
  EXPECT_EQ(tree->sourceDigest(),
            sha256(sha256(std::string("a/b/c/gauge.json") + std::string(1, '\0') + sha256("{}"))));
  ASSERT_TRUE(tree->verifyUnchanged(clock_));

  struct Case {
    const char* name;
    std::function<void()> change;
    const char* code;
    const char* message;
  };
  // The limit is 4 and e is the fifth folder level. The link and the FIFO have names the reader
  // doesn't select and are refused all the same, so entry types are checked before names can
  // excuse them.
  const std::vector<Case> cases = {
      {"one level too deep", [&] { std::filesystem::create_directories(folder_ / "a/b/c/d/e"); },
       "legacy_tree_too_deep", "session-order tree exceeds its depth limit"},
      {"a link beside a file",
       [&] { ::symlink("gauge.json", (folder_ / "a/b/c/notes.json").c_str()); },
       "invalid_legacy_file", "session-order contains a link or special file"},
      {"a FIFO", [&] { ::mkfifo((folder_ / "a/pipe").c_str(), 0600); }, "invalid_legacy_file",
       "session-order contains a link or special file"},
      {"the deadline has passed", [&] { clock_.setMonotonic(31 * kSecond); },
       "legacy_metadata_deadline", "legacy metadata import exceeded 30 seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock_.setMonotonic(MonotonicTime(0));
    // Clears what the case before added; otherwise its deep folder or link would decide this one.
    std::filesystem::remove_all(folder_ / "a");
    put("a/b/c/gauge.json", "{}");
    c.change();
    std::unique_ptr<LegacyJSONTree> failing;
    auto failed = readTree(failing);
    ASSERT_FALSE(failed);
    expectError(failed.error(), c.code, c.message);
  }
}

TEST_F(TreeFixture, RewritingASelectedFileFailsTheVerification) {
  put("a/finish.json", kFinish);
  std::unique_ptr<LegacyJSONTree> tree;
  ASSERT_TRUE(readTree(tree));
  // The access time is left alone and just the modification time is set. The bytes stay the same,
  // so the verification has to compare file metadata and not content alone.
  struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder_ / "a/finish.json").c_str(), times, 0), 0);
  auto verified = tree->verifyUnchanged(clock_);
  ASSERT_FALSE(verified);
  expectError(verified.error(), "legacy_source_changed",
              "session-order source changed during import");
}

// --- record rules and the run's budget --------------------------------------------------

TEST(LegacyRecordRules, HashesAndAggregatesMatchHandBuiltTexts) {
  // "work", a NUL and "{}" make 4 + 1 + 2 = 7 bytes. The length is given because the text would
  // otherwise end at the NUL.
  EXPECT_EQ(LegacyMetadataImporter::recordHash("work", Json::object()),
            sha256(std::string("work\0{}", 7)));
  EXPECT_EQ(LegacyMetadataImporter::aggregate({}), sha256(""));
  // The hashes are sorted before joining and duplicates stay, so the aggregate does not depend on
  // reading order but does change with the number of copies. An empty list hashes the empty text.
  EXPECT_EQ(LegacyMetadataImporter::aggregate({"b", "a", "b"}), sha256("a\nb\nb"));
  // Has just a hash and a marker. The marker shows which of two equal hashes survived.
  struct R {
    std::string hash;
    int order;
  };
  // The first of equal records is kept and the order holds: x1, y2, x3 becomes x1, y2.
  const std::vector<R> deduplicated =
      LegacyMetadataImporter::deduplicate(std::vector<R>{{"x", 1}, {"y", 2}, {"x", 3}});
  ASSERT_EQ(deduplicated.size(), 2u);
  EXPECT_EQ(deduplicated[0].order, 1);
  EXPECT_EQ(deduplicated[1].order, 2);
}

// reserve adds up what one importer has taken and checks the time as well. The folder "/nowhere"
// is not needed, since no file is read here.
TEST(LegacyRecordRules, ReserveHoldsTheRunLimitsAndTheDeadline) {
  // Starting at 100 seconds shows that the 30 seconds are counted from the importer's start and
  // not from the clock's zero.
  SimulatedClock clock(100 * kSecond);
  LegacyMetadataImporter importer(kLegacyMaximumDiffBytes, "/nowhere", clock);
  EXPECT_TRUE(importer.reserve(99999, 268435455));
  // Brings the totals to exactly 100000 and 268435456, which still passes. One more in the first
  // argument is then refused even with nothing added to the second.
  EXPECT_TRUE(importer.reserve(1, 1));
  auto over = importer.reserve(1, 0);
  ASSERT_FALSE(over);
  expectError(over.error(), "legacy_metadata_too_large",
              "legacy metadata exceeds invocation-wide limits");
  // One nanosecond past 30 seconds. The next call asks for nothing and still fails, so the
  // deadline does not depend on the amount requested.
  clock.advance(30 * kSecond + std::chrono::nanoseconds(1));
  auto late = importer.reserve(0, 0);
  ASSERT_FALSE(late);
  expectError(late.error(), "legacy_metadata_deadline",
              "legacy metadata import exceeded 30 seconds");
}

// --- the imported tables ----------------------------------------------------------------

class ImportedTablesFixture : public ::testing::Test {
 protected:
  // Opens a new store and brings its schema up before the test body runs, as the tables must exist
  // for an import.
  void SetUp() override {
    auto opened = SQLiteDatabase::open(folder_ / "knowledge.sqlite3", testing::machineClock());
    ASSERT_TRUE(opened);
    database_.emplace(std::move(opened).value());
    ASSERT_TRUE(KnowledgeSchema(*database_).migrate());
  }
  // Builds a record in which just the fields that filters and ordering look at vary; provider and
  // source digest are fixed.
  static ImportedSessionMetadata session(const std::string& hash, const std::string& id,
                                         const std::string& kind, const std::string& at,
                                         const std::string& payload = "{}") {
    ImportedSessionMetadata r;
    r.hash = hash;
    r.provider = "codex";
    r.sessionID = id;
    r.kind = kind;
    r.payloadJSON = payload;
    r.recordedAt = at;
    r.sourceDigest = "d";
    return r;
  }
  TempFolder folder_;
  // An optional, since the database exists only after SetUp opens it. Declared after folder_, it
  // is destroyed first, so the file is closed before its folder goes.
  std::optional<SQLiteDatabase> database_;
};

TEST_F(ImportedTablesFixture, StoresEachHashOnceAndCountsTheRest) {
  LegacyMetadataBatch batch;
  // h1 comes twice in one batch: three rows give 2 imported and 1 existing. Importing the same
  // batch again gives 0 and 3, so the two counts add up to the rows handed in.
  batch.sessionMetadata = {session("h1", "ab", "tag", "1"), session("h1", "ab", "tag", "1"),
                           session("h2", "abc", "title", "1")};
  batch.sources = {{"s", "r", "session_metadata", 3}};
  auto first = LegacyMetadataStore(*database_).importLegacyMetadata(batch);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.value().imported, 2);
  EXPECT_EQ(first.value().existing, 1);
  auto second = LegacyMetadataStore(*database_).importLegacyMetadata(batch);
  ASSERT_TRUE(second);
  EXPECT_EQ(second.value().imported, 0);
  EXPECT_EQ(second.value().existing, 3);
  // A batch may carry a source and no records; it succeeds and counts nothing.
  LegacyMetadataBatch sourcesOnly;
  sourcesOnly.sources = {{"s2", "r", "projects", 0}};
  auto empty = LegacyMetadataStore(*database_).importLegacyMetadata(sourcesOnly);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty.value().imported + empty.value().existing, 0);
  // Three calls were made but two rows are expected, so this table does not simply gain a row per
  // call.
  EXPECT_EQ(database_->integer("SELECT count(*) FROM legacy_metadata_imports").value(), 2);
}

TEST_F(ImportedTablesFixture, SessionFiltersKeepLikePatternsAndOrder) {
  LegacyMetadataBatch batch;
  // Chosen to separate the rules: AB7 differs in case, xab has "ab" but not at the start, aXc fits
  // a_c, and h1 and h3 share time 2 to show how ties fall.
  batch.sessionMetadata = {session("h1", "ab", "title", "2"), session("h2", "abc", "tag", "1"),
                           session("h3", "AB7", "lineage", "2"), session("h4", "xab", "tag", "1"),
                           session("h5", "aXc", "tag", "3", "not json")};
  ASSERT_TRUE(LegacyMetadataStore(*database_).importLegacyMetadata(batch));
  struct Case {
    std::optional<std::string> id;
    std::vector<std::string> hashes;
  };
  // The filter is a LIKE prefix that ignores case: "ab" finds ab, abc and AB7 but not xab, and the
  // underscore in "a_c" stands for one character, so abc and aXc match. With a filter rows run
  // from oldest to newest, without one from newest to oldest, and the tie at time 2 turns around
  // too.
  const Case cases[] = {
      {"ab", {"h2", "h3", "h1"}},
      {"a_c", {"h2", "h5"}},
      {std::nullopt, {"h5", "h1", "h3", "h2", "h4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.value_or("(none)"));
    auto rows = LegacyMetadataStore(*database_).importedSessionMetadata(c.id, 10);
    ASSERT_TRUE(rows);
    std::vector<std::string> hashes;
    for (const Json& row : rows.value()) hashes.push_back(row["record_hash"].get<std::string>());
    EXPECT_EQ(hashes, c.hashes);
  }
  // The payload of h5 is not JSON. The row is still returned, with the keys derived from a payload
  // left out, so one unreadable record does not hide the session.
  auto rows = LegacyMetadataStore(*database_).importedSessionMetadata(std::string("aXc"), 10);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows.value().size(), 1u);
  EXPECT_FALSE(rows.value()[0].contains("annotations"));
  EXPECT_FALSE(rows.value()[0].contains("title"));
}

TEST_F(ImportedTablesFixture, ProjectionCarriesEveryRowAndRefusesCorruptPayloads) {
  auto empty = LegacyMetadataStore(*database_).legacyMetadataMemoryProjection();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty.value().empty());
  LegacyMetadataBatch batch;
  ImportedWorkRecord work;
  work.hash = "w1";
  work.projectPath = "/p";
  work.payloadJSON = R"({"a":1})";
  work.createdAt = "c";
  work.updatedAt = "u";
  work.sourceDigest = "d";
  // Two record types go in, stored separately, and the projection has to bring them together in
  // one list.
  batch.workRecords = {work};
  ImportedSessionOrder order;
  order.hash = "o1";
  order.payloadJSON = "[]";
  order.recordedAt = "r";
  order.sourceDigest = "d";
  batch.sessionOrder = {order};
  ASSERT_TRUE(LegacyMetadataStore(*database_).importLegacyMetadata(batch));
  auto projected = LegacyMetadataStore(*database_).legacyMetadataMemoryProjection();
  ASSERT_TRUE(projected);
  ASSERT_EQ(projected.value().size(), 2u);
  // The body is a string that itself holds JSON, with the payload nested as parsed JSON, [] and
  // not "[]". A session order has no project and a single time, so project is empty and both times
  // are "r".
  EXPECT_EQ(
      projected.value()[0],
      Json::parse(
          R"({"id":"legacy-metadata-o1","kind":"research","project":"","title":"Imported session order","body":"{\"payload\":[],\"record_hash\":\"o1\",\"record_kind\":\"session_order\",\"schema\":\"orvanel.legacy-metadata-record.v1\",\"source_digest\":\"d\"}","status":"accepted","created_at":"r","updated_at":"r"})"));
  EXPECT_EQ(projected.value()[1]["project"], "/p");
  // The entry's created_at comes from the record's updatedAt, "u", and not from its createdAt,
  // "c".
  EXPECT_EQ(projected.value()[1]["created_at"], "u");
  EXPECT_EQ(projected.value()[1]["title"], "Imported work");
  // 5 is valid JSON but a bare number, so parsing alone would not catch it. The one bad row fails
  // the whole projection, although the session-order record is still fine.
  ASSERT_TRUE(database_->execute("UPDATE imported_work_records SET payload_json='5'"));
  auto corrupt = LegacyMetadataStore(*database_).legacyMetadataMemoryProjection();
  ASSERT_FALSE(corrupt);
  expectError(corrupt.error(), "legacy_metadata_corrupt",
              "imported legacy metadata payload is invalid");
}

}  // namespace
}  // namespace orvanel::knowledge
