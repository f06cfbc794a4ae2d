// Discovery of transcript files under provider roots, and the indexing deadline that
// bounds it.
#include "knowledge/readers/transcript_discovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/simulated_clock.h"
#include "knowledge/tests/stepping_clock.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::knowledge {
namespace {

using testing::makeFolders;
using testing::TempFolder;
using testing::writeFile;

// Turns full paths into paths below the root, keeping their order, so a comparison also checks the
// order of the results. Each file must start with the root followed by one slash: the extra
// character dropped is that slash, and a root given with a trailing slash would lose the first
// letter of each name.
std::vector<std::string> relative(const std::vector<std::string>& files, const std::string& root) {
  std::vector<std::string> names;
  for (const std::string& file : files) names.push_back(file.substr(root.size() + 1));
  return names;
}

// Each case compares the whole list, so a file that is missing, extra or out of order fails it.
// The two calls under test must also agree with each other, entry by entry.
TEST(TranscriptDiscovery, FindsEachProvidersLayoutAndNothingElse) {
  TempFolder folder;
  testing::generateFixtures("edges", folder.path());
  testing::generateFixtures("acceptance", folder / "acc");
  testing::generateFixtures("shapes", folder / "shapes");
  // A Grok sub-agent folder inside a sub-agent folder; a folder without a transcript
  // inside a session folder holds none below it either.
  makeFolders(folder / "shapes/grok/g-parts/helper-1/helper-2");
  // Expected in the results, because every folder on the way down (g-parts, helper-1, helper-2)
  // holds its own chat_history.jsonl. The notes folder has none, so helper-3 below it must stay
  // out although its file has the right name.
  writeFile(folder / "shapes/grok/g-parts/helper-1/helper-2/chat_history.jsonl", "");
  makeFolders(folder / "shapes/grok/g-parts/notes/helper-3");
  writeFile(folder / "shapes/grok/g-parts/notes/helper-3/chat_history.jsonl", "");
  // Extra Codex noise next to the generated files.
  writeFile(folder / "acc/codex/a.jsonl", "");
  makeFolders(folder / "acc/codex/b");
  writeFile(folder / "acc/codex/b/c.jsonl", "");
  // The older Codex program's single-document sessions, beside JSON that is none.
  writeFile(folder / "acc/codex/b/rollout-2025-04-01-d.json", "");
  // Must not be listed: under a Codex root any .jsonl here counts, but a .json file needs the
  // rollout name. The next file has such a name under a Claude root, where it must not count
  // either.
  writeFile(folder / "acc/codex/b/notes.json", "");
  writeFile(folder / "acc/claude/proj/rollout-x.json", "");
  struct Case {
    Provider provider;
    std::string root;
    std::vector<std::string> files;
  };
  // The lists are in byte order of the path, so capitals come first ("Mixed" before "linked") and
  // digits before letters. The last two cases expect success with an empty list: OpenCode finds
  // nothing even in a folder full of other providers' transcripts, and a root that does not exist
  // is no error.
  const Case cases[] = {
      {Provider::kCodex,
       folder / "acc/codex",
       {"2026/01/01/rollout-a.jsonl", "a.jsonl", "b/c.jsonl", "b/rollout-2025-04-01-d.json"}},
      {Provider::kClaude,
       folder / "acc/claude",
       {"proj/a.jsonl", "proj/b.jsonl", "proj/big.jsonl"}},
      {Provider::kGrok,
       folder / "grok",
       {"g-big/chat_history.jsonl", "g-ids/chat_history.jsonl", "g-refused/chat_history.jsonl"}},
      {Provider::kAntigravity,
       folder / "ag",
       {"Mixed/.system_generated/logs/transcript_full.jsonl",
        "linked/.system_generated/logs/transcript.jsonl",
        "short/.system_generated/logs/transcript.jsonl"}},
      {Provider::kAntigravity,
       folder / "acc/ag",
       {"sess1/.system_generated/logs/transcript_full.jsonl"}},
      {Provider::kGrok,
       folder / "shapes/grok",
       {"g-parts/chat_history.jsonl", "g-parts/helper-1/chat_history.jsonl",
        "g-parts/helper-1/helper-2/chat_history.jsonl"}},
      {Provider::kOpencode, folder / "acc", {}},
      {Provider::kCodex, folder / "missing", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.provider)) + " " + c.root);
    KnowledgeResult<std::vector<std::string>> files =
        TranscriptDiscovery::files(c.provider, c.root, 100, 1000, nullptr);
    ASSERT_TRUE(files.ok()) << files.error().message;
    EXPECT_EQ(relative(files.value(), c.root), c.files);
    // The same files with the size and time a stat of each reads.
    KnowledgeResult<std::vector<TranscriptDiscovery::FoundFile>> found =
        TranscriptDiscovery::filesWithStatus(c.provider, c.root, 100, 1000, nullptr);
    ASSERT_TRUE(found.ok()) << found.error().message;
    // Stops the test here on a mismatch, since the loop below indexes both lists with one counter.
    ASSERT_EQ(found.value().size(), files.value().size());
    for (std::size_t i = 0; i < found.value().size(); ++i) {
      const TranscriptDiscovery::FoundFile& file = found.value()[i];
      EXPECT_EQ(file.path, files.value()[i]);
      struct stat info {};
      ASSERT_EQ(::stat(file.path.c_str(), &info), 0) << file.path;
      EXPECT_EQ(file.size, info.st_size) << file.path;
      // Compared exactly, without a tolerance. A double holding present-day seconds has steps of
      // about 0.24 microseconds, so the nanoseconds get rounded, and the values match only if
      // discovery rounds them the same way as this expression.
      EXPECT_EQ(file.modified, static_cast<double>(info.st_mtim.tv_sec) +
                                   static_cast<double>(info.st_mtim.tv_nsec) / 1e9)
          << file.path;
    }
  }
}

TEST(TranscriptDiscovery, ReachesTheRootThroughALinkButNothingBelowIt) {
  TempFolder folder;
  makeFolders(folder / "real/p");
  writeFile(folder / "real/p/a.jsonl", "");
  ASSERT_EQ(::symlink((folder / "real").c_str(), (folder / "linked").c_str()), 0);
  KnowledgeResult<std::vector<std::string>> files =
      TranscriptDiscovery::files(Provider::kClaude, folder / "linked", 10, 10, nullptr);
  ASSERT_TRUE(files.ok());
  // The path keeps the name of the link instead of the resolved "real" folder, so it still begins
  // with the root the caller passed in.
  EXPECT_EQ(files.value(), std::vector<std::string>{folder / "linked/p/a.jsonl"});
  EXPECT_TRUE(TranscriptDiscovery::rootIsDirectory(folder / "linked"));
  EXPECT_FALSE(TranscriptDiscovery::rootIsDirectory(folder / "real/p/a.jsonl"));
  EXPECT_FALSE(TranscriptDiscovery::rootIsDirectory(folder / "none"));
}

TEST(TranscriptDiscovery, LimitsAreHardErrors) {
  TempFolder folder;
  for (const char* name : {"a.jsonl", "b.jsonl", "c.txt", "d.txt"}) writeFile(folder / name, "");
  struct Case {
    std::int64_t files;
    std::int64_t entries;
    std::string message;
  };
  // The folder holds four entries, two of them .jsonl files. An entry limit of 3 fails because the
  // .txt files count as entries too, and a file limit of 1 fails on the second transcript. Zero
  // for either limit is refused as such.
  const Case cases[] = {
      {0, 10, "Transcript discovery limits must be positive"},
      {10, 0, "Transcript discovery limits must be positive"},
      {10, 3, "Transcript discovery exceeded the entry safety limit"},
      {1, 10, "Transcript discovery exceeded the file safety limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    KnowledgeResult<std::vector<std::string>> files =
        TranscriptDiscovery::files(Provider::kCodex, folder.path(), c.files, c.entries, nullptr);
    ASSERT_FALSE(files.ok());
    EXPECT_EQ(files.error().code, "source_discovery_limit");
    EXPECT_EQ(files.error().message, c.message);
  }
  // Limits equal to what the folder holds, 2 files and 4 entries, still pass: only going over one
  // is an error.
  EXPECT_TRUE(TranscriptDiscovery::files(Provider::kCodex, folder.path(), 2, 4, nullptr).ok());
}

// The clock moves at each reading, so the number of readings is part of the test: one when the
// deadline is made and one per check. A further reading in either place would shift the times
// noted beside the calls. The third check reads 3 ms, exactly the deadline, and already counts as
// late.
TEST(KnowledgeIndexDeadline, PassesAtItsReadingAndTreatsNegativeAsZero) {
  // One millisecond later at each reading.
  testing::SteppingClock clock(-std::chrono::milliseconds(1));
  clock.monotonicStep = std::chrono::milliseconds(1);
  const KnowledgeIndexDeadline deadline(3, clock);  // made at reading 0
  EXPECT_TRUE(deadline.check().ok());               // 1 ms
  EXPECT_TRUE(deadline.check().ok());               // 2 ms
  const KnowledgeStatus late = deadline.check();    // 3 ms
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().code, "index_timeout");
  EXPECT_EQ(late.error().message, "Knowledge indexing exceeded its total execution deadline");
  // On a clock that stands still the time left is zero from the start, so the very first check
  // fails.
  for (std::int64_t milliseconds : {0, -5}) {
    SCOPED_TRACE(milliseconds);
    const SimulatedClock fixed(MonotonicTime(7));
    const KnowledgeIndexDeadline zero(milliseconds, fixed);
    EXPECT_FALSE(zero.check().ok());
  }
  // The clock stands 5 ticks before the largest time it can express, so adding 600000 ms would
  // overflow. The deadline must stop at the maximum instead of wrapping round to a time long past.
  const SimulatedClock high(MonotonicTime::max() - MonotonicTime(5));
  const KnowledgeIndexDeadline saturated(600000, high);
  EXPECT_EQ(saturated.deadline(), MonotonicTime::max());
}

// The file would be found and both limits are wide enough, so only the deadline can end this call.
// It yields an error, not a partial list.
TEST(KnowledgeIndexDeadline, EndsDiscoveryWhenItHasPassed) {
  TempFolder folder;
  writeFile(folder / "a.jsonl", "");
  const SimulatedClock fixed(MonotonicTime(0));
  const KnowledgeIndexDeadline passed(0, fixed);
  KnowledgeResult<std::vector<std::string>> files =
      TranscriptDiscovery::files(Provider::kCodex, folder.path(), 10, 10, &passed);
  ASSERT_FALSE(files.ok());
  EXPECT_EQ(files.error().code, "index_timeout");
}

}  // namespace
}  // namespace orvanel::knowledge
