// The operations behind the memory commands: listing, reading, searching and updating
// entries, and the snapshot that sync exports.
#include <gtest/gtest.h>

#include "knowledge/memory/local_memory_store.h"
#include "knowledge/memory/memory_text_order.h"
#include "knowledge/tests/memory_test_support.h"

namespace orvanel::knowledge {
namespace {

using testing::expectError;
using testing::MemoryStoreTest;

// Drives a LocalMemoryStore over a scratch home and compares what its operations return with
// hand-written expectations. Entries arrive in two ways: add sets the clock and then remembers
// one, while writeLog puts down raw records where a test needs exact ids or times. Lists of
// entries are mostly reduced to their titles, so that both content and order show in one
// comparison. The last test needs no store and checks the ordering helpers on plain pairs.
std::vector<std::string> titlesOf(const KnowledgeResult<std::vector<MemoryEntry>>& entries) {
  std::vector<std::string> titles;
  // A failed result becomes one title holding the error code in angle brackets, so a comparison
  // with a list of titles prints the code and no missing value is read.
  if (!entries.ok()) return {"<" + entries.error().code + ">"};
  for (const MemoryEntry& entry : entries.value()) titles.push_back(entry.title);
  return titles;
}

class MemoryOperationsTest : public MemoryStoreTest {
 protected:
  // Remembers one entry at the given second.
  MemoryEntry add(int second, const std::string& kind, const std::string& title,
                  const std::string& project = "/p", const std::string& body = "") {
    // The clock must move before remember is called, since the entry takes its times from it.
    setClock(second);
    KnowledgeResult<MemoryEntry> entry = memory_.remember(kind, title, body, project);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is recorded here
    // and an empty entry goes back to the caller.
    EXPECT_TRUE(entry.ok());
    return entry.ok() ? entry.value() : MemoryEntry{};
  }

  // Base class members are built first and destroyed last, so the clock and home path that store()
  // uses outlive this store.
  LocalMemoryStore memory_ = store();
};

TEST_F(MemoryOperationsTest, ListFiltersAndPutsTheNewestFirst) {
  // Added at seconds 1, 3 and 2, so neither the order of adding nor its reverse is the expected
  // order.
  add(1, "note", "old note");
  add(3, "work", "work item");
  add(2, "decision", "elsewhere", "/q");
  EXPECT_EQ(titlesOf(memory_.list(std::nullopt, std::nullopt, 100)),
            (std::vector<std::string>{"work item", "elsewhere", "old note"}));
  EXPECT_EQ(titlesOf(memory_.list(std::string("note"), std::nullopt, 100)),
            (std::vector<std::string>{"old note"}));
  EXPECT_EQ(titlesOf(memory_.list(std::nullopt, std::string("/q"), 100)),
            (std::vector<std::string>{"elsewhere"}));
  // Both filters must hold at once: the only note is in /p and the only entry of /q is a decision,
  // so nothing is left.
  EXPECT_EQ(titlesOf(memory_.list(std::string("note"), std::string("/q"), 100)),
            std::vector<std::string>{});
  // The limit is brought into 1 to 1000.
  EXPECT_EQ(titlesOf(memory_.list(std::nullopt, std::nullopt, 0)),
            (std::vector<std::string>{"work item"}));
  EXPECT_EQ(titlesOf(memory_.list(std::nullopt, std::nullopt, -5)).size(), 1u);
}

TEST_F(MemoryOperationsTest, ReadFindsOneEntryByIdOrUniquePrefix) {
  writeLog(record("mem-aa1", "u") + record("mem-aa2", "u") + record("mem-b", "u"));
  EXPECT_EQ(memory_.read("mem-aa1").value().id, "mem-aa1");
  EXPECT_EQ(memory_.read("mem-b").value().id, "mem-b");
  // Two ids, mem-aa1 and mem-aa2, start with mem-a, so no entry is chosen. An ambiguous prefix has
  // its own code, apart from one that matches nothing.
  EXPECT_EQ(memory_.read("mem-a").error().code, "ambiguous_memory");
  expectError(memory_.read("mem-").error(), "ambiguous_memory", "memory prefix is ambiguous");
  expectError(memory_.read("nope").error(), "memory_not_found",
              "no local memory entry matches 'nope'");
}

TEST_F(MemoryOperationsTest, UpdateAppendsANewVersionOfTheExactId) {
  struct Case {
    std::string name, body;
    // An absent note leaves the body alone, while an empty one still counts as a note: "old"
    // becomes "old" plus a newline.
    std::optional<std::string> note, status;
    std::string expectedBody, expectedStatus;
  };
  const std::vector<Case> cases = {
      {"a note under a body", "old", "new", std::nullopt, "old\nnew", "active"},
      {"a note of an empty body", "", "new", std::nullopt, "new", "active"},
      {"an empty note", "old", "", std::nullopt, "old\n", "active"},
      {"a status alone", "old", std::nullopt, "complete", "old", "complete"},
      {"any status text", "", std::nullopt, "Whatever", "", "Whatever"},
      {"neither", "old", std::nullopt, std::nullopt, "old", "active"},
  };
  int second = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Entries start at seconds 10, 20, 30 and so on and are updated 5 seconds later, so each
    // update is strictly newer than its own start.
    const MemoryEntry started = add(second += 10, "work", "Ship", "/p", c.body);
    setClock(second + 5);
    KnowledgeResult<MemoryEntry> updated = memory_.update(started.id, c.note, c.status);
    ASSERT_TRUE(updated.ok());
    EXPECT_EQ(updated.value().body, c.expectedBody);
    EXPECT_EQ(updated.value().status, c.expectedStatus);
    EXPECT_EQ(updated.value().createdAt, started.createdAt);
    EXPECT_GT(updated.value().updatedAt, started.updatedAt);
    EXPECT_EQ(memory_.read(started.id).value(), updated.value());
  }
  // Listed once, in its newest version.
  EXPECT_EQ(memory_.list(std::nullopt, std::nullopt, 1000).value().size(), cases.size());

  const MemoryEntry entry = add(100, "work", "Prefixed");
  const std::string before = logBytes();
  // Unlike read, update does not resolve a prefix. The check relies on generated ids being longer
  // than 20 characters, or substr would return the whole id.
  expectError(memory_.update(entry.id.substr(0, 20), "x", std::nullopt).error(),
              "memory_not_found", "no local memory entry matches '" + entry.id.substr(0, 20) + "'");
  EXPECT_EQ(logBytes(), before);
}

TEST_F(MemoryOperationsTest, SearchNeedsEveryTermSomewhereButInIdsAndTimes) {
  add(1, "note", "beta", "/work/alpha");
  add(2, "research", "Gamma", "/p", "Über ÉCOLE");
  add(3, "decision", "alphabet soup");
  struct Case {
    std::string query;
    std::vector<std::string> titles;
  };
  // Terms may match in different fields and inside words. "Alpha beta" finds the first entry
  // through its project and its title, but not "alphabet soup", which contains "alpha" and not
  // "beta". Case, the order of terms and repeated terms make no difference.
  const std::vector<Case> cases = {
      {"Alpha beta", {"beta"}},
      {"ALPHA", {"alphabet soup", "beta"}},
      {"beta alpha beta", {"beta"}},
      {"école über", {"Gamma"}},
      {"e\u0301cole", {"Gamma"}},         // canonically equivalent to "école"
      {"research\tgamma", {"Gamma"}},     // kinds are searched
      {"accepted decision", {"alphabet soup"}},
      {"mem-", {}},                       // ids are not searched
      {"2026-01-01T00:00:03Z", {}},       // nor times
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(titlesOf(memory_.search(c.query, 20)), c.titles);
  }
  // The letter "a" occurs in all three entries, so the limit of 1 decides, and it keeps the
  // newest.
  EXPECT_EQ(titlesOf(memory_.search("a", 1)), (std::vector<std::string>{"alphabet soup"}));
}

TEST_F(MemoryOperationsTest, ASearchWithoutTermsReadsNoFile) {
  writeLog(record("a", "u"));
  ::chmod(log().c_str(), 0640);
  // Shows that reading the log fails in its present mode, so the search below can succeed only by
  // leaving the log alone.
  ASSERT_FALSE(memory_.entries().ok());
  // The query is a space, a newline and the Unicode line separator; all three only separate terms.
  KnowledgeResult<std::vector<MemoryEntry>> found = memory_.search(" \n\u2028", 20);
  ASSERT_TRUE(found.ok());
  EXPECT_TRUE(found.value().empty());
}

TEST_F(MemoryOperationsTest, TheSnapshotIsEveryCurrentEntryOldestFirst) {
  // The second record of b replaces the first and carries the latest time, which moves b behind a.
  // The empty time of c sorts before the others, giving c, a, b.
  writeLog(record("b", "2026-01-01T00:00:02Z") + record("a", "2026-01-01T00:00:03Z") +
           record("c", "") + record("b", "2026-01-01T00:00:04Z", "newer"));
  KnowledgeResult<std::vector<Json>> snapshot = memory_.snapshot();
  ASSERT_TRUE(snapshot.ok());
  std::vector<std::string> ids;
  for (const Json& entry : snapshot.value()) ids.push_back(entry["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(snapshot.value().back()["body"], "newer");
  EXPECT_EQ(snapshot.value().back().size(), 8u);
}

// Taking the first few in memory-text order gives what a full stable sort would keep:
// equal and canonically equivalent keys stay in their order.
TEST(MemoryTextOrder, TheFirstFewAreThoseOfTheFullStableSort) {
  using Item = std::pair<std::string, int>;  // key, place
  // Places 0 and 2 share a key, as do 1 and 5; places 3 and 4 spell the same accented letter as
  // two code points and as one. The place number shows whether such ties kept their order.
  const std::vector<Item> items = {{"2026-01-02", 0}, {"2026-01-03", 1}, {"2026-01-02", 2},
                                   {"e\xCC\x81", 3},  {"\xC3\xA9", 4},  {"2026-01-03", 5}, {"a", 6}};
  auto key = [](const Item& item) -> const std::string& { return item.first; };
  for (const bool descending : {true, false}) {
    std::vector<Item> sorted = items;
    // Descending order turns the keys round but not the ties: place 1 still comes before place 5.
    sortByMemoryText(sorted, key, descending);
    // Runs from 0 to 8 for seven items, covering an empty result, the full length and a limit
    // beyond the end.
    for (std::size_t limit = 0; limit <= items.size() + 1; ++limit) {
      std::vector<Item> first = firstByMemoryText(std::vector<Item>(items), key, descending, limit);
      // The smaller of limit and size keeps the end iterator inside the vector when the limit is
      // 8.
      const std::vector<Item> expected(sorted.begin(), sorted.begin() + std::min(limit, sorted.size()));
      EXPECT_EQ(first, expected) << "descending " << descending << ", limit " << limit;
    }
  }
}

}  // namespace
}  // namespace orvanel::knowledge
