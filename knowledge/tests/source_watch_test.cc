// The refresh through file notifications: what the watch reports for real file changes,
// and a store refreshed through it against one refreshed by looking at everything.
#include "knowledge/runtime/source_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <type_traits>
#include <variant>

#include "knowledge/runtime/incremental_indexer.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::knowledge {
namespace {

using testing::claudeRecord;
using testing::jsonLine;
using testing::makeFolders;
using testing::TempFolder;
using testing::writeFile;

// The sources' places in the configuration.
constexpr std::size_t kCodex = 0;
// These values index the array that SourceWatch::take() returns, so a change in the order of the
// configured sources would make the checks below read the wrong entry.
constexpr std::size_t kClaude = 1;
constexpr std::size_t kOpenCode = 3;

// Appends in place, so the file keeps its inode, unlike a replacement by rename. The stream closes
// when the function returns, so the bytes have been written out before the caller asks the watch
// or refreshes.
void append(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
}

// The third argument joins session and text, so two records of one session stay distinct when
// their texts differ: session "A" with "alpha" gives "A-u-alpha", with "alpha2" gives
// "A-u-alpha2". The timestamp is the same in all of them.
std::string claudeLines(const std::string& session, const std::string& text) {
  return jsonLine(claudeRecord("user", session, session + "-u-" + text,
                               Json::array({{{"type", "text"}, {"text", text}}}),
                               "2026-01-01T00:00:01Z"));
}

// Two runtimes read the same source tree into separate stores. The reference store is refreshed
// without a watch, so its contents serve as the expected result for the store refreshed through
// the watch.
class SourceWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    makeFolders(folder_ / "claude/p1");
    makeFolders(folder_ / "claude/p2");
    writeFile(folder_ / "claude/p1/a.jsonl", claudeLines("A", "alpha"));
    writeFile(folder_ / "claude/p1/b.jsonl", claudeLines("B", "bravo"));
    writeFile(folder_ / "claude/p2/c.jsonl", claudeLines("C", "charlie"));
    // In write-ahead-log mode a commit first lands in the -wal file beside the database, so the
    // database file itself need not change when a session is added.
    testing::generateFixtures("opencode", folder_ / "oc/opencode.db",
                              "--variant acceptance --journal wal");
    watched_ = testing::startRuntime(testing::isolatedEnvironment(folder_), folder_);
    Environment reference = testing::isolatedEnvironment(folder_);
    // The one setting in which the two environments differ. Both runtimes still read the same
    // sources, and neither refresh touches the other's store.
    reference["ORVANEL_KNOWLEDGE_HOME"] = folder_ / "k-reference";
    reference_ = testing::startRuntime(reference, folder_);
    ASSERT_NE(watched_, nullptr);
    ASSERT_NE(reference_, nullptr);
    // Made once the source tree exists. The roots this set-up leaves out, such as codex and grok,
    // are missing from the watch's point of view until a test makes them.
    watch_ = std::make_unique<SourceWatch>(watched_->configuration());
    ASSERT_TRUE(watch_->active());
    // Fills both stores and uses up whatever a new watch reports at first, so a test body starts
    // with full stores and nothing pending for the Claude and OpenCode sources.
    refreshBoth();
  }

  // Brings the watched store up to date through the watch and the reference store by
  // looking at everything; both must succeed.
  void refreshBoth() {
    // A new indexer serves each refresh, so what has to last from one refresh to the next lives in
    // the runtime and the watch. No source changes between the two refreshes, so both stores are
    // brought up to the same tree.
    KnowledgeStatus watched = IncrementalIndexer(*watched_).ensureIndexed(*watch_);
    ASSERT_TRUE(watched.ok()) << watched.error().message;
    KnowledgeStatus reference = IncrementalIndexer(*reference_).ensureIndexed();
    ASSERT_TRUE(reference.ok()) << reference.error().message;
  }

  // What a reading command can see of a store.
  static std::string contents(KnowledgeRuntime& runtime) {
    // The queries sort their rows, so two stores filled in a different order still give the same
    // text. The source_files query also brings in the recorded sizes and times, which shows a
    // stale file record even where the messages agree.
    std::string text;
    for (const char* sql :
         {"SELECT session_key,provider,session_id,message_count,updated_at,title FROM sessions "
          "ORDER BY session_key",
          "SELECT session_key,ordinal,role,text FROM messages ORDER BY session_key,ordinal",
          "SELECT path,provider,size,modified,parser_version FROM source_files ORDER BY path"}) {
      KnowledgeResult<std::vector<SQLiteRow>> rows = runtime.database().query(sql);
      // A failing query adds nothing to the text. Were it to fail on both stores, the texts would
      // still be equal, so the failure has to be recorded here.
      EXPECT_TRUE(rows.ok());
      if (!rows) continue;
      for (const SQLiteRow& row : rows.value()) {
        for (const auto& [column, cell] : row.columns) {
          text += column + "=";
          std::visit(
              [&](const auto& value) {
                // The branches are chosen at compile time because std::to_string takes neither a
                // null pointer nor a string; an ordinary if would not compile.
                if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::nullptr_t>) {
                  text += "null";
                } else if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
                  text += value;
                } else {
                  text += std::to_string(value);
                }
              },
              cell.value);
          text += " ";
        }
        text += "\n";
      }
    }
    return text;
  }

  // Makes the watched store believe `path` is one byte shorter than it is: only a refresh
  // that looks at the file puts it right.
  void tamper(const std::string& path) {
    // With the file unchanged on disk, the stored row now disagrees with it. Callers read the row
    // back with storedSize() after a refresh: the reduced size means the file was left alone, the
    // true size means it was looked at.
    ASSERT_TRUE(watched_->database()
                    .execute("UPDATE source_files SET size=size-1 WHERE path=?",
                             {SQLiteValue::text(path)})
                    .ok());
  }
  // Expects exactly one row for the path. Without a row it records a failure and returns -1, which
  // no file size equals, rather than reading from an empty result.
  std::int64_t storedSize(const std::string& path) {
    KnowledgeResult<std::vector<SQLiteRow>> rows = watched_->database().query(
        "SELECT size FROM source_files WHERE path=?", {SQLiteValue::text(path)});
    EXPECT_TRUE(rows.ok() && rows.value().size() == 1u);
    return rows.ok() && !rows.value().empty() ? rows.value().front().int64("size") : -1;
  }

  TempFolder folder_;
  std::unique_ptr<KnowledgeRuntime> watched_;
  std::unique_ptr<KnowledgeRuntime> reference_;
  // Declared last and so destroyed first: the watch goes before the runtime whose configuration it
  // was made from, and the temporary folder goes after all of them.
  std::unique_ptr<SourceWatch> watch_;
};

// Runs one long history on a single tree and compares the stores after each step, so a change
// missed in one step shows up under that step's name.
TEST_F(SourceWatchTest, EveryChangeLeavesTheStoreALookAtEverythingLeaves) {
  const std::string a = folder_ / "claude/p1/a.jsonl";
  const std::string b = folder_ / "claude/p1/b.jsonl";
  const std::string c = folder_ / "claude/p2/c.jsonl";
  const std::string db = folder_ / "oc/opencode.db";
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  // The order matters, since steps build on what earlier ones left: p3 must exist before it is
  // renamed to p4, and grok must be a real folder before a link takes its place.
  const std::vector<Step> steps = {
      {"nothing changed", [] {}},
      {"a transcript grew", [&] { append(a, claudeLines("A", "alpha2")); }},
      {"a transcript was rewritten",
       [&] { writeFile(b, claudeLines("B", "bravo-new") + claudeLines("B", "more")); }},
      {"a transcript was replaced by a rename",
       [&] {
         // The new content is complete under a hidden name before the rename, so c changes by
         // having another file put in its place, not by a write to c itself.
         writeFile(folder_ / "claude/p2/.c.tmp", claudeLines("C", "charlie-renamed"));
         std::filesystem::rename(folder_ / "claude/p2/.c.tmp", c);
       }},
      {"a last line without its line feed", [&] { append(a, "{\"type\":\"user\""); }},
      {"files no provider takes came and changed",
       [&] {
         writeFile(folder_ / "claude/p2/notes.txt", "words");
         append(folder_ / "claude/p2/notes.txt", "more words");
         writeFile(folder_ / "claude/p2/.hidden.jsonl", claudeLines("H", "hidden"));
       }},
      {"a new transcript in an old folder",
       [&] { writeFile(folder_ / "claude/p2/d.jsonl", claudeLines("D", "delta")); }},
      {"new nested folders with a transcript",
       [&] {
         // The folders and the transcript come between two refreshes, so the file can be there
         // before the new folder is watched. A refresh that waited for an event on e.jsonl itself
         // could miss it.
         makeFolders(folder_ / "claude/p3/deep/er");
         writeFile(folder_ / "claude/p3/deep/er/e.jsonl", claudeLines("E", "echo"));
       }},
      {"a transcript in the new folders grew",
       [&] { append(folder_ / "claude/p3/deep/er/e.jsonl", claudeLines("E", "echo2")); }},
      {"a transcript was removed", [&] { std::filesystem::remove(b); }},
      {"a folder was renamed",
       [&] { std::filesystem::rename(folder_ / "claude/p3", folder_ / "claude/p4"); }},
      {"a transcript in the renamed folder grew",
       [&] { append(folder_ / "claude/p4/deep/er/e.jsonl", claudeLines("E", "echo3")); }},
      {"a root that was missing appeared",
       [&] {
         // SetUp makes no grok folder, so until this step the root was missing.
         makeFolders(folder_ / "grok/g1");
         writeFile(folder_ / "grok/g1/chat_history.jsonl",
                   jsonLine(Json{{"role", "user"}, {"content", "grok words"}}));
       }},
      {"OpenCode committed",
       [&] {
         testing::runSql(db,
                         "INSERT INTO session VALUES('ses_w1',NULL,'/w','',1,1);"
                         "INSERT INTO message VALUES('ses_w1m','ses_w1',1,'{}');"
                         "INSERT INTO part VALUES('ses_w1p','ses_w1m','{\"type\":\"text\"}');");
       }},
      {"the Grok root moved away and a link to it made in its place",
       [&] {
         // An inotify watch belongs to the inode and moves along with a renamed folder, while the
         // configured path now leads through a link. The transcript keeps its path below grok.
         std::filesystem::rename(folder_ / "grok", folder_ / "grok-a");
         std::filesystem::create_directory_symlink(folder_ / "grok-a", folder_ / "grok");
       }},
      {"a transcript below the linked root grew",
       [&] {
         // Written through the real folder, not through the link, so the change has to be matched
         // to the path below the configured root.
         append(folder_ / "grok-a/g1/chat_history.jsonl",
                jsonLine(Json{{"role", "assistant"}, {"content", "linked grok words"}}));
       }},
      {"the Grok root link pointed at another folder",
       [&] {
         makeFolders(folder_ / "grok-b/g2");
         writeFile(folder_ / "grok-b/g2/chat_history.jsonl",
                   jsonLine(Json{{"role", "user"}, {"content", "other grok words"}}));
         // Removes the link and leaves grok-a as it was. The new target is filled beforehand, so
         // the root leads to a finished transcript as soon as the new link is made.
         std::filesystem::remove(folder_ / "grok");
         std::filesystem::create_directory_symlink(folder_ / "grok-b", folder_ / "grok");
       }},
      {"a transcript under the new link target grew",
       [&] {
         append(folder_ / "grok-b/g2/chat_history.jsonl",
                jsonLine(Json{{"role", "assistant"}, {"content", "more grok words"}}));
       }},
      {"the OpenCode database's folder moved away and a new one made in its place",
       [&] {
         // The next database is finished outside the configured place and carries the session
         // ses_n1, which the old one lacks, while ses_w1 exists in the old one alone. A watch
         // still following the moved folder would leave the stores different.
         testing::generateFixtures("opencode", folder_ / "oc-next/opencode.db",
                                   "--variant acceptance --journal wal");
         testing::runSql(folder_ / "oc-next/opencode.db",
                         "INSERT INTO session VALUES('ses_n1',NULL,'/n','',1,1);");
         // The old folder has to go first, because a rename onto a folder that is not empty fails.
         std::filesystem::rename(folder_ / "oc", folder_ / "oc-old");
         std::filesystem::rename(folder_ / "oc-next", folder_ / "oc");
       }},
      {"the Claude root went away", [&] { std::filesystem::remove_all(folder_ / "claude"); }},
  };
  for (const Step& step : steps) {
    // Names the step in a failure message, including one raised inside refreshBoth().
    SCOPED_TRACE(step.name);
    step.change();
    refreshBoth();
    EXPECT_EQ(contents(*watched_), contents(*reference_));
  }
}

// Equal contents cannot show that work was skipped, so this test plants a wrong size for b and
// checks that it survives each refresh that has no reason to look at b.
TEST_F(SourceWatchTest, AnUnchangedTreeIsNotLookedAtAndAChangedFileAlone) {
  const std::string a = folder_ / "claude/p1/a.jsonl";
  const std::string b = folder_ / "claude/p1/b.jsonl";
  std::vector<std::string> attempts;
  // The hook adds an entry when the OpenCode database is read, so an empty list after a refresh
  // means that the database was left alone.
  watched_->useOpenCodeReadHook([&](int) { attempts.push_back("read"); });
  // Nothing changed: neither the transcripts nor the database are looked at.
  tamper(b);
  // One less than the true size of b. A refresh that looked at b would bring the true size back.
  const std::int64_t tampered = storedSize(b);
  ASSERT_TRUE(IncrementalIndexer(*watched_).ensureIndexed(*watch_).ok());
  EXPECT_EQ(storedSize(b), tampered);
  EXPECT_TRUE(attempts.empty());

  // Nor when only files no provider takes came.
  writeFile(folder_ / "claude/p2/notes.txt", "words");
  writeFile(folder_ / "claude/p2/.partial.jsonl", claudeLines("H", "hidden"));
  ASSERT_TRUE(IncrementalIndexer(*watched_).ensureIndexed(*watch_).ok());
  EXPECT_EQ(storedSize(b), tampered);

  // One transcript grew: it alone is read again.
  append(a, claudeLines("A", "alpha2"));
  ASSERT_TRUE(IncrementalIndexer(*watched_).ensureIndexed(*watch_).ok());
  // The stored size of a follows the file's growth, while the check on b shows that its neighbour
  // in the same folder was not read along with it.
  EXPECT_EQ(storedSize(a), static_cast<std::int64_t>(std::filesystem::file_size(a)));
  EXPECT_EQ(storedSize(b), tampered);
  EXPECT_TRUE(attempts.empty());

  // A commit to the database: the database alone.
  testing::runSql(folder_ / "oc/opencode.db",
                  "INSERT INTO session VALUES('ses_w1',NULL,'/w','',1,1);");
  ASSERT_TRUE(IncrementalIndexer(*watched_).ensureIndexed(*watch_).ok());
  EXPECT_FALSE(attempts.empty());
  EXPECT_EQ(storedSize(b), tampered);
}

// Works on take() directly, without a refresh in between, to see what the watch itself hands out.
TEST_F(SourceWatchTest, ReportsWhatChangedAndForgetsItOnceTaken) {
  const std::string a = folder_ / "claude/p1/a.jsonl";
  std::array<SourceChanges, 5> quiet = watch_->take();
  for (std::size_t source : {kClaude, kOpenCode}) {
    EXPECT_FALSE(quiet[source].fullLook);
    EXPECT_TRUE(quiet[source].named.empty());
  }
  // A missing root is looked at each time (one look at the root) until it is there.
  EXPECT_TRUE(quiet[kCodex].fullLook);
  // The first take after the folder appears still asks for a full look, since files could have
  // come before it was watched. The second has nothing left to report.
  makeFolders(folder_ / "codex");
  EXPECT_TRUE(watch_->take()[kCodex].fullLook);
  EXPECT_FALSE(watch_->take()[kCodex].fullLook);
  // A bare "x" is no valid record, but that does not matter here: the watch reports the path of a
  // changed file whatever its content.
  append(a, "x");
  std::array<SourceChanges, 5> changed = watch_->take();
  EXPECT_FALSE(changed[kClaude].fullLook);
  // The names form a set, so several events for one write still give a single entry.
  EXPECT_EQ(changed[kClaude].named, std::set<std::string>{a});
  EXPECT_TRUE(watch_->take()[kClaude].named.empty());
  // What a refresh hands back comes again.
  watch_->keepNamed(kClaude, a);
  // No file changed since the last take, so the name can have come from keepNamed() alone.
  EXPECT_EQ(watch_->take()[kClaude].named, std::set<std::string>{a});
}

TEST_F(SourceWatchTest, AnOverflowedQueueAsksForAFullLookEverywhere) {
  // This value stays in use if the limit cannot be opened, because a failed stream leaves the
  // variable untouched.
  std::int64_t queued = 16384;
  std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
  limit >> queued;
  // Writes to alternating files, so that no two events in a row can be merged into one,
  // until the queue overflows.
  const auto overflow = [&] {
    const std::string files[2] = {folder_ / "claude/p1/a.jsonl", folder_ / "claude/p2/c.jsonl"};
    const int descriptors[2] = {::open(files[0].c_str(), O_WRONLY | O_APPEND | O_CLOEXEC),
                                ::open(files[1].c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)};
    ASSERT_GE(descriptors[0], 0);
    ASSERT_GE(descriptors[1], 0);
    // Makes one write more than the queue holds: with a limit of 16384, i runs from 0 to 16384,
    // which is 16385 writes. Nothing takes from the watch meanwhile, so the events pile up.
    for (std::int64_t i = 0; i <= queued; ++i) {
      ASSERT_EQ(::write(descriptors[i % 2], "\n", 1), 1);
    }
    ::close(descriptors[0]);
    ::close(descriptors[1]);
  };
  overflow();
  refreshBoth();
  EXPECT_EQ(contents(*watched_), contents(*reference_));
  // After the full look the watch vouches for the tree again.
  EXPECT_FALSE(watch_->take()[kClaude].fullLook);
  overflow();
  // An overflow does not tell which events were lost, so the sources that were not written to must
  // ask for a full look as well.
  for (const SourceChanges& changes : watch_->take()) EXPECT_TRUE(changes.fullLook);
}

// The three folders are claude, p1 and p2, so a limit of two leaves at least one of them
// unwatched, and changes there would go unreported.
TEST_F(SourceWatchTest, ATreeTooLargeToWatchIsLookedAtInFullEveryTime) {
  // Three Claude folders, but room for two watches.
  SourceWatch small(watched_->configuration(), 2);
  ASSERT_TRUE(small.active());
  // Taken twice because a full look normally settles the matter and the next take is quiet. Here
  // the second must ask again, since the tree still does not fit.
  for (int take = 0; take < 2; ++take) {
    SCOPED_TRACE(take);
    EXPECT_TRUE(small.take()[kClaude].fullLook);
  }
  // The refresh through it still ends as a look at everything does.
  append(folder_ / "claude/p1/a.jsonl", claudeLines("A", "alpha2"));
  // Uses the small watch in place of the fixture's own, so the grown transcript has to be found
  // through the full look.
  ASSERT_TRUE(IncrementalIndexer(*watched_).ensureIndexed(small).ok());
  ASSERT_TRUE(IncrementalIndexer(*reference_).ensureIndexed().ok());
  EXPECT_EQ(contents(*watched_), contents(*reference_));
}

}  // namespace
}  // namespace orvanel::knowledge
