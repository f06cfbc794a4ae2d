// Reading indexed sessions back: whole, as a head, as the place of their native
// transcript, resolving typed ids, and their lineage.
#include <gtest/gtest.h>

#include "knowledge/store/session_queries.h"
#include "knowledge/tests/store_session_fixture.h"

namespace orvanel::knowledge {
namespace {

using testing::messageDictionary;

// Shared helpers for the read tests. Each builds a fresh SessionQueries over the fixture's
// database_, so a query sees rows that a test has just changed through runSql.
class SessionReadingTest : public testing::StoreSessionFixture {
 protected:
  // Records a failure without stopping the test and returns a null Json, so a later comparison
  // fails as well. The error message is read only when there is an error.
  Json read(const std::string& key) {
    KnowledgeResult<Json> session = SessionQueries(*database_).readSession(key);
    EXPECT_TRUE(session.ok()) << (session.ok() ? "" : session.error().message);
    return session.ok() ? session.value() : Json();
  }

  Json lineage(const std::string& key) {
    KnowledgeResult<Json> view = SessionQueries(*database_).lineage(key);
    EXPECT_TRUE(view.ok()) << (view.ok() ? "" : view.error().message);
    return view.ok() ? view.value() : Json();
  }

  // The ok() check matters here: a failed query also comes back as an empty vector, which would
  // otherwise pass for the cases that expect no match.
  std::vector<std::string> resolve(const std::string& id) {
    KnowledgeResult<std::vector<std::string>> keys = SessionQueries(*database_).resolveSession(id);
    EXPECT_TRUE(keys.ok());
    return keys.ok() ? keys.value() : std::vector<std::string>();
  }

  // forkPoint goes into the statement as bare SQL, so "12" stores a number and "NULL" stores no
  // value. The other arguments are wrapped in single quotes and must not contain one. OR REPLACE
  // lets a test store one lineage after another for the same key.
  void setLineage(const std::string& key, const std::string& parent, const char* forkPoint,
                  const std::string& metadata) {
    testing::runSql(path_, "INSERT OR REPLACE INTO session_lineage VALUES('" + key + "','" +
                               parent + "'," + forkPoint + ",'" + metadata + "')");
  }
};

TEST_F(SessionReadingTest, ReadsEveryMessageWithItsBlocksAndOnlyTheKeysThatHoldSomething) {
  // Ordinals skip 1, so array positions and ordinals differ: index 2 holds ordinal 3 and index 3
  // holds ordinal 4. The payloads cover a filled object, an empty object and a plain string.
  const Json blocks = Json::array(
      {{{"ordinal", 0}, {"kind", "text"}, {"text", "Fixed it"}},
       {{"ordinal", 2},
        {"kind", "tool_call"},
        {"name", "shell"},
        {"call_id", "t1"},
        {"payload", {{"name", "shell"}, {"input", {{"cmd", "ls"}}}}}},
       {{"ordinal", 3}, {"kind", "tool_result"}, {"payload", Json::object()}},
       {{"ordinal", 4}, {"kind", "image"}, {"payload", "not an object"}},
       {{"ordinal", 5}, {"kind", "thinking"}, {"text", "hmm"}, {"payload", Json::object()}}});
  // The first two messages give no ordinal and are expected at their positions, 0 and 1; the third
  // sets 7 and must keep it rather than become 2.
  const std::string key = add(
      {.id = "cl-1",
       .messages = {messageDictionary("user", "Le Résumé", {{"id", "u1"}}),
                    messageDictionary(
                        "assistant", "Fixed it\nshell",
                        {{"id", "a1"}, {"parent_id", "u1"}, {"model", "m-x"}, {"blocks", blocks}}),
                    messageDictionary("user", "after", {{"id", "u2"}, {"ordinal", 7}})}});
  // Truncates the stored JSON of the tool_result block behind the store's back. The read must
  // still succeed and drop just that payload.
  testing::runSql(path_, "UPDATE blocks SET payload_json='{\"a\":' WHERE block_ordinal=3");
  Json expectedBlocks = blocks;
  // Ordinal 4 loses its payload because a string is not an object, and ordinal 3 because its JSON
  // no longer parses. The empty object on ordinal 5 stays, so being empty is no reason to leave a
  // payload out.
  expectedBlocks[3].erase("payload");
  expectedBlocks[2].erase("payload");
  // Optional keys such as parent_id and model appear only on the message that has them, while
  // blocks is present on every message, as an empty array if there are none.
  const Json expected{{"provider", "claude"},
                      {"id", "cl-1"},
                      {"cwd", "/w/cl-1"},
                      {"started_at", "2025-12-31T00:00:00Z"},
                      {"updated_at", "2026-01-01T00:00:00Z"},
                      {"title", "Title cl-1"},
                      {"message_count", 3},
                      {"messages",
                       {{{"id", "u1"},
                         {"ordinal", 0},
                         {"timestamp", "T-user"},
                         {"role", "user"},
                         {"text", "Le Résumé"},
                         {"blocks", Json::array()}},
                        {{"id", "a1"},
                         {"ordinal", 1},
                         {"timestamp", "T-assistant"},
                         {"role", "assistant"},
                         {"text", "Fixed it\nshell"},
                         {"blocks", expectedBlocks},
                         {"parent_id", "u1"},
                         {"model", "m-x"}},
                        {{"id", "u2"},
                         {"ordinal", 7},
                         {"timestamp", "T-user"},
                         {"role", "user"},
                         {"text", "after"},
                         {"blocks", Json::array()}}}}};
  EXPECT_EQ(read(key), expected);

  // The header must equal the full reading minus its messages, including message_count.
  Json header = expected;
  header.erase("messages");
  KnowledgeResult<Json> head = SessionQueries(*database_).sessionHeader(key);
  ASSERT_TRUE(head.ok());
  EXPECT_EQ(head.value(), header);
}

TEST_F(SessionReadingTest, ASessionWithoutMessagesKeepsItsStoredCount) {
  const std::string key = add({.id = "empty"});
  // No message rows exist, so a count of 7 can only come from the sessions row; counting the
  // messages would give 0.
  testing::runSql(path_, "UPDATE sessions SET message_count=7");
  const Json session = read(key);
  EXPECT_EQ(session["messages"], Json::array());
  EXPECT_EQ(session["message_count"], 7);
}

TEST_F(SessionReadingTest, AnUnknownKeyIsNotFound) {
  // The lambdas are wrapped in std::function because a braced list in a range-for needs elements
  // of one type, and each lambda has its own.
  for (const auto& call :
       {std::function([&] { return SessionQueries(*database_).readSession("nope"); }),
        std::function([&] { return SessionQueries(*database_).sessionHeader("nope"); }),
        std::function([&] { return SessionQueries(*database_).lineage("nope"); }),
        std::function([&] { return SessionQueries(*database_).lineageHeader("nope"); })}) {
    KnowledgeResult<Json> result = call();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, "session_not_found");
    EXPECT_EQ(result.error().message, "The indexed session no longer exists");
  }
}

TEST_F(SessionReadingTest, DescribesTheNativeSourceOnlyOfTranscriptSessions) {
  const std::string claude = add({.id = "c", .path = "/t/proj/a.jsonl"});
  const std::string derived = add({.provider = "orvanel", .id = "d", .path = "/t/d"});
  const std::string pathless = add({.provider = "codex", .id = "e", .path = ""});
  KnowledgeResult<std::optional<NativeSourceDescriptor>> found =
      SessionQueries(*database_).sourceDescriptor(claude);
  ASSERT_TRUE(found.ok());
  ASSERT_TRUE(found.value().has_value());
  EXPECT_EQ(found.value()->url, "/t/proj/a.jsonl");
  EXPECT_EQ(found.value()->provider, Provider::kClaude);
  EXPECT_EQ(found.value()->sessionID, "c");
  // Three ways to have no native source: a provider without one, an empty path, and an unknown
  // key. Unlike readSession, an unknown key is a successful empty result here, not
  // session_not_found.
  for (const std::string& key : {derived, pathless, std::string("missing")}) {
    SCOPED_TRACE(key);
    KnowledgeResult<std::optional<NativeSourceDescriptor>> none =
        SessionQueries(*database_).sourceDescriptor(key);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value().has_value());
  }
}

// An exact match ends the search; otherwise the id is a prefix, compared without regard to case,
// and matches are ordered by updatedAt descending. So "cl" gives ten (3 January), two (2 January),
// one (1 January).
TEST_F(SessionReadingTest, ResolvesAnExactIdFirstThenPrefixesNewestFirst) {
  const std::string one = add({.id = "cl-1", .updatedAt = "2026-01-01T00:00:00Z"});
  const std::string ten = add({.id = "cl-10", .updatedAt = "2026-01-03T00:00:00Z"});
  const std::string two = add({.id = "cl-2", .updatedAt = "2026-01-02T00:00:00Z"});
  const std::string mixed = add({.id = "Q9x", .updatedAt = "2026-01-01T00:00:00Z"});
  // This id holds an underscore, a percent sign and one backslash. The next id, axbyc\d-2, would
  // also match "a_" if the underscore stood for any character, so the pair shows whether such
  // characters are taken literally.
  const std::string marks = add({.id = "a_b%c\\d", .updatedAt = "2026-01-01T00:00:00Z"});
  const std::string plain = add({.id = "axbyc\\d-2", .updatedAt = "2026-01-02T00:00:00Z"});
  struct Case {
    std::string id;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"cl-1", {one}},  // typed whole, though it also begins another id
      {"cl-2", {two}},         {"CL-2", {two}}, {"q9X", {mixed}},
      {"cl", {ten, two, one}}, {"nope", {}},    {"cl-2x", {}},
      // Pattern characters match only themselves.
      {"cl_2", {}},            {"%1", {}},      {"a_", {marks}},
      {"a_b%", {marks}},       {"a_b%c\\", {marks}}, {"a_b%c\\d", {marks}},
      {"axb", {plain}},        {"a", {plain, marks}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(resolve(c.id), c.keys);
  }
  // 25 matches against an expected 20 show that the result list is capped.
  for (int i = 0; i < 25; ++i) add({.id = "bulk-" + std::to_string(i)});
  EXPECT_EQ(resolve("bulk").size(), 20u);
  EXPECT_EQ(resolve("").size(), 20u);
  // The cap applies after sorting: ten, dated 3 January, is newer than every other session and
  // must lead even with 31 stored.
  EXPECT_EQ(resolve("").front(), ten);
}

TEST_F(SessionReadingTest, LineageShowsTheParentForkPointMetadataAndMessageChain) {
  const std::string key =
      add({.provider = "codex",
           .id = "cx-aaaa",
           .messages = {messageDictionary("user", "a", {{"id", "m0"}}),
                        messageDictionary("assistant", "b", {{"id", "m1"}, {"parent_id", "m0"}})}});
  // The parent is just an id; the test adds no session called cx-0. The fork point is stored as a
  // number and must be read as one, while the "12" inside the metadata must stay a string.
  setLineage(key, "cx-0", "12",
             "{\"forked_from_id\":\"cx-0\",\"forked_from_ordinal_exclusive\":\"12\"}");
  const Json head{
      {"session_id", "cx-aaaa"},
      {"provider", "codex"},
      {"parent_session_id", "cx-0"},
      {"fork_point_ordinal", 12},
      {"metadata", {{"forked_from_id", "cx-0"}, {"forked_from_ordinal_exclusive", "12"}}}};
  Json full = head;
  // The chain carries ids, ordinals and parent links but no text or role, and the first message
  // has no parent_id key.
  full["messages"] = {{{"id", "m0"}, {"ordinal", 0}},
                      {{"id", "m1"}, {"ordinal", 1}, {"parent_id", "m0"}}};
  EXPECT_EQ(lineage(key), full);
  KnowledgeResult<Json> header = SessionQueries(*database_).lineageHeader(key);
  ASSERT_TRUE(header.ok());
  EXPECT_EQ(header.value(), head);
}

TEST_F(SessionReadingTest, LineageLeavesOutWhatIsNotStored) {
  const std::string key = add({.id = "s"});
  struct Case {
    const char* name;
    std::function<void()> store;
    Json expected;
  };
  const Json bare{{"session_id", "s"}, {"provider", "claude"}, {"messages", Json::array()}};
  // Works on a copy of bare, so cases do not affect each other's expected view.
  auto with = [&](Json extra) {
    Json view = bare;
    for (auto& [name, value] : extra.items()) view[name] = value;
    return view;
  };
  // Order matters: the first case needs the session to have no lineage row, and each later one
  // replaces the row before it. The parent key is expected even when blank, and fork point 0 is
  // kept as a real value, unlike NULL. Metadata appears only if it parses to an object: "{}" is
  // kept, while broken JSON or a JSON string is left out without failing the read or hiding fork
  // point 3.
  const Case cases[] = {
      {"no lineage row", [] {}, with({{"parent_session_id", ""}})},
      {"null fork point, empty metadata", [&] { setLineage(key, "p", "NULL", ""); },
       with({{"parent_session_id", "p"}})},
      {"fork point 0, empty object", [&] { setLineage(key, "p", "0", "{}"); },
       with({{"parent_session_id", "p"}, {"fork_point_ordinal", 0}, {"metadata", Json::object()}})},
      {"malformed metadata", [&] { setLineage(key, "", "3", "{\"a\""); },
       with({{"parent_session_id", ""}, {"fork_point_ordinal", 3}})},
      {"a text is not metadata", [&] { setLineage(key, "", "NULL", "\"x\""); },
       with({{"parent_session_id", ""}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.store();
    EXPECT_EQ(lineage(key), c.expected);
  }
}

TEST_F(SessionReadingTest, AStrayLineageRowDoesNotMakeASession) {
  testing::runSql(path_,
                  "PRAGMA foreign_keys=OFF; INSERT INTO session_lineage "
                  "VALUES('ghost','p',1,'{}')");
  KnowledgeResult<Json> view = SessionQueries(*database_).lineage("ghost");
  // The lookup must depend on the session itself, not on finding a lineage row for the key.
  ASSERT_FALSE(view.ok());
  EXPECT_EQ(view.error().code, "session_not_found");
}

}  // namespace
}  // namespace orvanel::knowledge
