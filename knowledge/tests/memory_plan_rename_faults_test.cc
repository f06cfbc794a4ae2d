// A memory import plan whose renames fail: the commit that moved the prior log aside and
// could neither install the staged log nor put the prior one back, and what each way of
// ending the plan does from there. Renames fail through an interposed renameat, so this
// binary holds nothing else.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <cerrno>
#include <set>

#include "knowledge/memory/local_memory_store.h"
#include "knowledge/tests/memory_test_support.h"

namespace {

// The renameat calls, counted from 1 since the last arming, that fail with EIO.
std::set<int> failingRenames;
int renameCalls = 0;

void failRenames(std::set<int> calls) {
  failingRenames = std::move(calls);
  renameCalls = 0;
}

}  // namespace

extern "C" int renameat(int oldDirectory, const char* oldName, int newDirectory,
                        const char* newName) __THROW {
  using Real = int (*)(int, const char*, int, const char*);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "renameat"));
  if (failingRenames.contains(++renameCalls)) {
    errno = EIO;
    return -1;
  }
  return real(oldDirectory, oldName, newDirectory, newName);
}

namespace orvanel::knowledge {
namespace {

using testing::expectError;

Json synced(const std::string& id) {
  return Json{{"id", id},     {"kind", "note"},        {"project", "/p"},
              {"title", "t"}, {"body", "b"},           {"status", "accepted"},
              {"created_at", "2020-01-01T00:00:00Z"},   {"updated_at", "2026-02-01T00:00:00Z"}};
}

class PriorLogAsideTest : public testing::MemoryStoreTest {
 protected:
  void TearDown() override { failRenames({}); }

  // A plan over a log holding `prior_`, left with the prior log aside: the staged log could
  // not be installed (the second rename) and the prior log not be put back (the third).
  std::unique_ptr<MemoryImportPlan> planWithPriorLogAside() {
    writeLog(prior_);
    KnowledgeResult<std::unique_ptr<MemoryImportPlan>> staged =
        memory_.stageImport({synced("e")}, "dev");
    EXPECT_TRUE(staged.ok());
    if (!staged) return nullptr;
    std::unique_ptr<MemoryImportPlan> plan = std::move(staged).value();
    newContent_ = testing::readFile(plan->stagedURL());
    failRenames({2, 3});
    KnowledgeResult<std::int64_t> committed = plan->commit();
    failRenames({});
    EXPECT_FALSE(committed.ok());
    if (!committed.ok()) {
      expectError(committed.error(), "memory_commit_failed",
                  "could not install the staged memory log");
    }
    return plan;
  }

  const std::string prior_ = record("local", "2026-01-01T00:00:01Z");
  std::string newContent_;
  LocalMemoryStore memory_ = store();
};

TEST_F(PriorLogAsideTest, AFailedCommitLeavesThePriorLogAsideAndTheLockHeld) {
  std::unique_ptr<MemoryImportPlan> plan = planWithPriorLogAside();
  ASSERT_NE(plan, nullptr);
  EXPECT_FALSE(plan->committed());
  EXPECT_TRUE(plan->backupCreated());
  EXPECT_FALSE(plan->finalized());
  EXPECT_TRUE(plan->holdsLock());
  EXPECT_FALSE(lockIsFree());
  EXPECT_FALSE(exists(log()));
  EXPECT_EQ(testing::readFile(plan->backupURL()), prior_);
  EXPECT_EQ(testing::readFile(plan->stagedURL()), newContent_);

  // Committing again finds no live log to move aside and changes nothing.
  KnowledgeResult<std::int64_t> again = plan->commit();
  ASSERT_FALSE(again.ok());
  expectError(again.error(), "memory_commit_failed", "could not preserve the prior memory log");
  EXPECT_FALSE(exists(log()));
  EXPECT_EQ(testing::readFile(plan->backupURL()), prior_);
  EXPECT_EQ(testing::readFile(plan->stagedURL()), newContent_);
}

TEST_F(PriorLogAsideTest, EveryWayOfEndingThePlanKeepsThePriorLog) {
  enum class End { kRollback, kFinish, kDiscard, kSetAside };
  const struct {
    const char* name;
    End end;
    bool liveRestored;  // else the prior log stays under the backup name
    bool stagedLeft;
  } cases[] = {
      // The staged file is left where it is: it never reached the live name.
      {"rolled back", End::kRollback, true, true},
      // A plan that was never committed leaves the log as it found it.
      {"finished", End::kFinish, true, false},
      {"discarded", End::kDiscard, true, true},
      // Left to start-up recovery: nothing is touched.
      {"set aside", End::kSetAside, false, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    std::filesystem::remove_all(home_);
    std::unique_ptr<MemoryImportPlan> plan = planWithPriorLogAside();
    ASSERT_NE(plan, nullptr);
    const std::string backup = plan->backupURL();
    const std::string staged = plan->stagedURL();
    switch (test.end) {
      case End::kRollback:
        ASSERT_TRUE(plan->rollback().ok());
        EXPECT_TRUE(plan->finalized());
        break;
      case End::kFinish:
        ASSERT_TRUE(plan->finish().ok());
        EXPECT_TRUE(plan->finalized());
        break;
      case End::kDiscard:
        plan.reset();
        break;
      case End::kSetAside:
        plan->setAside();
        break;
    }
    EXPECT_TRUE(lockIsFree());
    if (test.liveRestored) {
      EXPECT_EQ(logBytes(), prior_);
      EXPECT_FALSE(exists(backup));
    } else {
      EXPECT_FALSE(exists(log()));
      EXPECT_EQ(testing::readFile(backup), prior_);
    }
    EXPECT_EQ(exists(staged), test.stagedLeft);
    plan.reset();
    EXPECT_EQ(exists(log()), test.liveRestored);
  }
}

TEST_F(PriorLogAsideTest, ARestoreThatFailsAgainKeepsThePlanAndThenLetsTheLockGo) {
  for (const bool finishing : {false, true}) {
    SCOPED_TRACE(finishing ? "finish" : "rollback");
    std::filesystem::remove_all(home_);
    std::unique_ptr<MemoryImportPlan> plan = planWithPriorLogAside();
    ASSERT_NE(plan, nullptr);
    failRenames({1});
    KnowledgeStatus ended = finishing ? plan->finish() : plan->rollback();
    failRenames({});
    ASSERT_FALSE(ended.ok());
    expectError(ended.error(), "memory_rollback_failed", "could not restore the prior memory log");
    EXPECT_FALSE(plan->finalized());
    EXPECT_TRUE(plan->holdsLock());
    EXPECT_EQ(testing::readFile(plan->backupURL()), prior_);
    EXPECT_EQ(testing::readFile(plan->stagedURL()), newContent_);
    // Discarding it tries once more, and the lock goes in every case.
    plan.reset();
    EXPECT_TRUE(lockIsFree());
    EXPECT_EQ(logBytes(), prior_);
  }
}

}  // namespace
}  // namespace orvanel::knowledge
