/*
 * Runs the read-only chat operations, list, read, search, stats and timeline, through
 * ChatArchive::dispatch and checks their JSON replies. Tests put archives into the scratch folder
 * either as handmade JSON, which allows damaged or odd files, or through chat_ingest, which gives
 * them a real id. Many checks compare a whole reply or array, so an extra key or another order
 * fails them too. SetUp must make the folder owner-only first, because the operations refuse one
 * that is open to others.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "engine/chat/chat_archive.h"
#include "engine/chat/tests/chat_fixtures.h"
#include "engine/chat/tests/chat_test_home.h"

namespace orvanel::engine {
namespace {

using namespace chat_fixtures;

// The two ids differ only in the last digit, so their file names sort in a known order, which the
// list and search tests rely on.
constexpr char kFirst[] = "00000000000000000001";
constexpr char kSecond[] = "00000000000000000002";

// An empty sender or timestamp leaves the key out instead of storing "". The line number is always
// 1, so tests tell records apart by sender and text.
Json record(std::string sender, std::string text, std::string timestamp = "") {
  Json r = {{"line", 1}, {"raw_timestamp", "r"}, {"text", std::move(text)}};
  if (!sender.empty()) r["sender"] = std::move(sender);
  if (!timestamp.empty()) r["timestamp"] = std::move(timestamp);
  return r;
}

// A record without a sender stands for a system line: searches can find it, but it counts for no
// participant and takes no part in reply times.
Json systemRecord(std::string text, std::string timestamp = "") {
  Json r = {{"line", 1}, {"raw_timestamp", "r"}, {"text", std::move(text)}};
  if (!timestamp.empty()) r["timestamp"] = std::move(timestamp);
  return r;
}

class ChatQueriesTest : public ChatHomeTest {
 protected:
  void SetUp() override { ASSERT_EQ(::chmod(scratch_.folder("chats").c_str(), 0700), 0); }

  // Takes any file name, so a test can also store a file whose name is not an id, such as
  // notes.json.
  void store(const std::string& fileName, const Json& archive) {
    scratch_.write("chats/" + fileName, writeJson(archive).value());
  }
  void storeArchive(const std::string& id, const std::string& name, Json messages) {
    store(id + ".json", {{"schema", "orvanel.chat.v1"}, {"id", id}, {"name", name}, {"source_name", name + ".txt"},
                         {"source_sha256", "x"}, {"ingested_at", "2024-01-12T10:00:00Z"}, {"messages", messages}});
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
  // ingest the id falls back to "", and the caller's own checks then fail.
  std::string ingest(const std::string& name, const std::string& text) {
    const Json reply = ChatArchive::dispatch({{"op", "chat_ingest"}, {"path", scratch_.write(name, text)}}, environment_, folders(), clock_);
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    return reply.value("archive_id", "");
  }
  static Json error(const std::string& code, const std::string& message) {
    return {{"ok", false}, {"protocol", "orvanel.local.v1"}, {"error", {{"code", code}, {"message", message}}}};
  }
};

TEST_F(ChatQueriesTest, ListsArchivesInNameOrderSkippingDamagedOnes) {
  // The second archive is stored first, so a listing in order of creation would fail.
  storeArchive(kSecond, "second", Json::array({record("A", "x")}));
  storeArchive(kFirst, "first", Json::array());
  scratch_.write("chats/00000000000000000000.json", "{damaged");
  scratch_.write("chats/0000000000000000000a.json", R"({"messages":[1]})");
  store("notes.json", {{"messages", Json::array()}});
  scratch_.write("chats/.hidden.json", R"({"messages":[]})");
  scratch_.write("chats/readme.txt", "x");
  const Json all = ChatArchive::dispatch({{"op", "chat_list"}}, environment_, folders(), clock_);
  ASSERT_EQ(all["count"], 3) << all.dump();
  EXPECT_EQ(all["archives"][0], Json({{"id", kFirst}, {"name", "first"}, {"messages", 0},
                                      {"ingested_at", "2024-01-12T10:00:00Z"}, {"source_name", "first.txt"}}));
  EXPECT_EQ(all["archives"][1]["id"], kSecond);
  EXPECT_EQ(all["archives"][1]["messages"], 1);
  // This is notes.json, listed with empty fields because it holds nothing but messages. It comes
  // last although its name is "", so the order follows the file names and not the stored names.
  EXPECT_EQ(all["archives"][2], Json({{"id", ""}, {"name", ""}, {"messages", 0}, {"ingested_at", ""},
                                      {"source_name", ""}}));
  struct Case {
    Json limit;
    std::size_t count;
  };
  // Numbers below 1 are raised to 1. A string or a fraction such as 1.5 is ignored and all three
  // archives come back, while 2.0 is whole and counts as 2.
  for (const Case& c : std::vector<Case>{{0, 1}, {-5, 1}, {2, 2}, {5000, 3}, {"1", 3}, {1.5, 3}, {2.0, 2}}) {
    SCOPED_TRACE(c.limit.dump());
    EXPECT_EQ(ChatArchive::dispatch({{"op", "chat_list"}, {"limit", c.limit}}, environment_, folders(), clock_)["count"], c.count);
  }
}

TEST_F(ChatQueriesTest, AFolderOpenToOthersIsRefused) {
  // Undoes the owner-only mode from SetUp.
  ASSERT_EQ(::chmod(chats().c_str(), 0755), 0);
  // Each refusal names the folder, the rule it breaks and what to do.
  const std::string why = chats() + " is open to its group or others (mode 0755): make it owner-only (chmod 700)";
  EXPECT_EQ(ChatArchive::dispatch({{"op", "chat_list"}}, environment_, folders(), clock_),
            error("chat_list_failed", "local chat archives are unavailable: " + why));
  EXPECT_EQ(ChatArchive::dispatch({{"op", "chat_search"}, {"query", "x"}}, environment_, folders(), clock_),
            error("chat_search_failed", "local chat archives could not be searched: " + why));
  // Unlike list and search, chat_read does not pass the reason on: its reply is the same as for an
  // archive that does not exist.
  EXPECT_EQ(ChatArchive::dispatch({{"op", "chat_read"}, {"id", kFirst}}, environment_, folders(), clock_),
            error("chat_archive_not_found", "the requested local archive is unavailable"));
}

TEST_F(ChatQueriesTest, ReadsPagesWithinBounds) {
  const std::string id = ingest("ios-24h.txt", ios24h());
  const Json page = ChatArchive::dispatch({{"op", "chat_read"}, {"id", id}, {"offset", 1}, {"limit", 2}}, environment_, folders(), clock_);
  ASSERT_EQ(page["ok"], true) << page.dump();
  EXPECT_EQ(page["count"], 2);
  EXPECT_EQ(page["offset"], 1);
  EXPECT_EQ(page["total"], 4);
  EXPECT_EQ(page["name"], "ios-24h");
  EXPECT_EQ(page["archive_id"], id);
  EXPECT_EQ(page["messages"][0]["line"], 2);
  EXPECT_EQ(page["messages"][1]["line"], 3);
  struct Case {
    Json offset, limit;
    int expectedOffset;
    std::size_t count;
  };
  // An offset past the end is cut to the total, so 10 becomes 4 and the page is empty; a negative
  // one becomes 0. A limit of 0 still gives one message. Strings are not converted: "2" leaves the
  // offset at 0 and not 2.
  for (const Case& c : std::vector<Case>{{10, 200, 4, 0}, {-3, 200, 0, 4}, {0, 0, 0, 1}, {"2", "x", 0, 4}}) {
    SCOPED_TRACE(c.offset.dump() + " " + c.limit.dump());
    const Json reply = ChatArchive::dispatch({{"op", "chat_read"}, {"id", id}, {"offset", c.offset}, {"limit", c.limit}}, environment_, folders(), clock_);
    EXPECT_EQ(reply["offset"], c.expectedOffset);
    EXPECT_EQ(reply["count"], c.count);
    EXPECT_EQ(reply["total"], 4);
  }
  for (const std::string op : {"chat_read", "chat_stats", "chat_timeline"}) {
    SCOPED_TRACE(op);
    // Drops the five characters of "chat_", so chat_read gives "read", the word used in the error
    // message.
    const std::string verb = op.substr(5);
    EXPECT_EQ(ChatArchive::dispatch({{"op", op}, {"id", "xyz"}}, environment_, folders(), clock_),
              error("invalid_archive_id", "chat " + verb + " requires a valid archive id"));
    // kSecond is a well-formed id with no archive behind it, so it gets past the id check that
    // stops "xyz" and fails at the lookup.
    EXPECT_EQ(ChatArchive::dispatch({{"op", op}, {"id", kSecond}}, environment_, folders(), clock_),
              error("chat_archive_not_found", "the requested local archive is unavailable"));
  }
  // Valid JSON that is not an object is reported in the same way as a missing archive.
  scratch_.write(std::string("chats/") + kFirst + ".json", "[]");
  EXPECT_EQ(ChatArchive::dispatch({{"op", "chat_read"}, {"id", kFirst}}, environment_, folders(), clock_),
            error("chat_archive_not_found", "the requested local archive is unavailable"));
}

TEST_F(ChatQueriesTest, SearchFoldsCaseAndAccentsInArchiveOrder) {
  storeArchive(kFirst, "first",
               Json::array({record("Ana", "ECOLE today"), record("Tokyo Office", "nothing"), record("B", "a  b"),
                            record("C", "école"), systemRecord("école closed")}));
  storeArchive(kSecond, "second", Json::array({record("D", "Ecole"), record("E", "ÉCOLE")}));
  // This record would match, yet N is in none of the expected results: search passes over
  // notes.json, although chat_list shows it.
  store("notes.json", {{"messages", Json::array({record("N", "ecole")})}});
  const auto lines = [](const Json& reply) {
    std::vector<std::string> found;
    for (const Json& match : reply["matches"]) found.push_back(match["archive_name"].get<std::string>() + ":" +
                                                                match.value("sender", "-"));
    return found;
  };
  struct Case {
    Json request;
    std::vector<std::string> found;
  };
  // The sender is searched as well as the text, which is how "tokyo" finds a message that says
  // "nothing". The query is not trimmed: two blanks match only "a  b". A malformed id is ignored
  // and all archives are searched, where chat_read would refuse it.
  const std::vector<Case> cases = {
      {{{"query", "école"}}, {"first:Ana", "first:C", "first:-", "second:D", "second:E"}},
      {{{"query", "ÉCOLE"}, {"limit", 2}}, {"first:Ana", "first:C"}},
      {{{"query", "tokyo"}}, {"first:Tokyo Office"}},
      {{{"query", "  "}}, {"first:B"}},
      {{{"query", "ecole"}, {"id", kSecond}}, {"second:D", "second:E"}},
      {{{"query", "ecole"}, {"id", "not an id"}}, {"first:Ana", "first:C", "first:-", "second:D", "second:E"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    Json request = c.request;
    request["op"] = "chat_search";
    const Json reply = ChatArchive::dispatch(request, environment_, folders(), clock_);
    EXPECT_EQ(lines(reply), c.found) << reply.dump();
    EXPECT_EQ(reply["count"], c.found.size());
    // The reply repeats the query as it was sent, with its case and accents.
    EXPECT_EQ(reply["query"], c.request["query"]);
  }
  const Json first = ChatArchive::dispatch({{"op", "chat_search"}, {"query", "today"}}, environment_, folders(), clock_);
  EXPECT_EQ(first["matches"][0], Json({{"line", 1}, {"raw_timestamp", "r"}, {"text", "ECOLE today"}, {"sender", "Ana"},
                                       {"archive_id", kFirst}, {"archive_name", "first"}}));
  // The null entry stands for a request that has no query key at all.
  for (const Json& query : {Json(""), Json(3), Json()}) {
    SCOPED_TRACE(query.dump());
    Json request = {{"op", "chat_search"}};
    if (!query.is_null()) request["query"] = query;
    EXPECT_EQ(ChatArchive::dispatch(request, environment_, folders(), clock_), error("invalid_chat_query", "chat search requires a query"));
  }
  // This id is well formed but has no archive. Unlike "not an id" above, it fails the search
  // instead of widening it to all archives.
  EXPECT_EQ(ChatArchive::dispatch({{"op", "chat_search"}, {"query", "x"}, {"id", "0000000000000000000f"}}, environment_, folders(), clock_),
            error("chat_search_failed", "local chat archives could not be searched"));
}

// One archive that cannot be read never hides the matches of the others: it is named beside
// them. Only a search of that archive alone fails.
TEST_F(ChatQueriesTest, SearchPassesOverUnreadableArchivesAndNamesThem) {
  storeArchive(kFirst, "first", Json::array({record("A", "found one")}));
  storeArchive(kSecond, "second", Json::array({record("B", "found two")}));
  const std::string damaged = "00000000000000000000";
  const std::string array = "0000000000000000000a";
  const std::string link = "0000000000000000000b";
  const std::string huge = "0000000000000000000c";
  scratch_.write("chats/" + damaged + ".json", "{damaged");
  scratch_.write("chats/" + array + ".json", "[]");
  // The link points at a readable archive that contains "found". Following it would give a third
  // match, so the count of 2 below shows that it is refused.
  scratch_.link(chats() + "/" + kFirst + ".json", "chats/" + link + ".json");
  // Past the readers' bound without taking the room: a sparse file.
  const std::string hugeFile = scratch_.write("chats/" + huge + ".json", "{}");
  // One byte over the limit is the smallest size that must be refused.
  ASSERT_EQ(::truncate(hugeFile.c_str(), static_cast<off_t>(kChatFileLimit + 1)), 0);

  const Json reply = ChatArchive::dispatch({{"op", "chat_search"}, {"query", "found"}}, environment_, folders(), clock_);
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(reply["count"], 2);
  EXPECT_EQ(reply["matches"][0]["archive_id"], kFirst);
  EXPECT_EQ(reply["matches"][1]["archive_id"], kSecond);
  // The wording of a parse error is taken from load itself, so the test does not depend on the
  // JSON library's text.
  const Result<Json> damagedLoad = ChatArchive::load(damaged, environment_, folders());
  ASSERT_FALSE(damagedLoad.ok());
  // The entries come in file name order, and the reply as a whole still has ok set to true.
  EXPECT_EQ(reply["unreadable_archives"], Json::array({
                                              {{"archive_id", damaged}, {"message", damagedLoad.error()}},
                                              {{"archive_id", array}, {"message", "Invalid argument"}},
                                              {{"archive_id", link}, {"message", "Too many levels of symbolic links"}},
                                              {{"archive_id", huge}, {"message", "larger than 134217728 bytes"}},
                                          }));
  for (const std::string& id : {damaged, array, link, huge}) {
    SCOPED_TRACE(id);
    // Asked for alone, each of them gives the same general error, without the reason that the
    // wider search reports.
    EXPECT_EQ(ChatArchive::dispatch({{"op", "chat_search"}, {"query", "found"}, {"id", id}}, environment_, folders(), clock_),
              error("chat_search_failed", "local chat archives could not be searched"));
  }
  // With every archive readable the reply is as ever, without the key.
  for (const std::string& id : {damaged, array, link, huge}) std::filesystem::remove(chats() + "/" + id + ".json");
  // Removing the link above took away only the link, so the first archive is still there to be
  // searched. The key is then left out, not sent as an empty array.
  EXPECT_FALSE(ChatArchive::dispatch({{"op", "chat_search"}, {"query", "found"}}, environment_, folders(), clock_).contains("unreadable_archives"));
}

TEST_F(ChatQueriesTest, CountsMessagesAndWordsPerSender) {
  // The system line counts towards the total of 5 but belongs to no participant. Words are split
  // at line breaks and at Unicode blanks too, so Bob has 3. Alice's empty text and Carol's record
  // without text still count as messages, with 0 words.
  storeArchive(kFirst, "first",
               Json::array({record("Alice", "two\nwords"), record("Alice", ""), systemRecord("a b c"),
                            record("Bob", " one\xC2\xA0two\xE3\x80\x80three "), Json{{"sender", "Carol"}}}));
  const Json reply = ChatArchive::dispatch({{"op", "chat_stats"}, {"id", kFirst}}, environment_, folders(), clock_);
  EXPECT_EQ(reply["total_messages"], 5);
  EXPECT_EQ(reply["participants"], Json::parse(R"([{"sender":"Alice","messages":2,"words":2},
      {"sender":"Bob","messages":1,"words":3},{"sender":"Carol","messages":1,"words":0}])"));
  const std::string id = ingest("ios-24h.txt", ios24h());
  EXPECT_EQ(ChatArchive::dispatch({{"op", "chat_stats"}, {"id", id}}, environment_, folders(), clock_)["participants"],
            Json::parse(R"([{"sender":"North Desk","messages":2,"words":3},{"sender":"South Desk","messages":1,"words":8},
                {"sender":"Trip Planning","messages":1,"words":6}])"));
}

TEST_F(ChatQueriesTest, MeasuresReplyLatenciesBetweenSenders) {
  struct Case {
    std::string name;
    Json messages;
    Json expected;
  };
  const std::vector<Case> cases = {
      {"chains skip system lines",
       Json::array({record("A", "", "2024-01-12T10:00:00Z"), record("A", "", "2024-01-12T10:01:00Z"),
                    record("B", "", "2024-01-12T10:05:00Z"), systemRecord("", "2024-01-12T10:06:00Z"),
                    record("A", "", "2024-01-12T10:09:00Z")}),
       Json::parse(R"([{"transition":"A -> B","replies":1,"median_seconds":240,"average_seconds":240},
                       {"transition":"B -> A","replies":1,"median_seconds":240,"average_seconds":240}])")},
      {"upper median",
       Json::array({record("A", "", "2024-01-01T00:00:00Z"), record("B", "", "2024-01-01T00:01:00Z"),
                    record("A", "", "2024-01-02T00:00:00Z"), record("B", "", "2024-01-02T00:02:00Z"),
                    record("A", "", "2024-01-03T00:00:00Z"), record("B", "", "2024-01-03T00:10:00Z"),
                    record("A", "", "2024-01-04T00:00:00Z"), record("B", "", "2024-01-04T01:00:00Z")}),
       Json::parse(R"([{"transition":"A -> B","replies":4,"median_seconds":600,"average_seconds":1095},
                       {"transition":"B -> A","replies":3,"median_seconds":86280,"average_seconds":86140}])")},
      {"out of range and undated",
       Json::array({record("A", "", "2024-01-10T00:00:00Z"), record("B", "", "2024-01-09T00:00:00Z"),
                    record("A", "", "2024-01-18T00:00:01Z"), record("B", ""), record("B", "", "not a time"),
                    record("A", "", "2024-01-18T01:00:01+01:00")}),
       Json::array()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case stores its messages under the same id, in place of the case before.
    storeArchive(kFirst, "first", c.messages);
    const Json reply = ChatArchive::dispatch({{"op", "chat_timeline"}, {"id", kFirst}}, environment_, folders(), clock_);
    EXPECT_EQ(reply["reply_latency"], c.expected) << reply.dump();
    EXPECT_EQ(reply["operation"], "chat_timeline");
  }
  // Trip Planning opens this chat, yet its transition is expected last, so the transitions are not
  // listed in the order they first occur.
  const std::string id = ingest("ios-24h.txt", ios24h());
  EXPECT_EQ(ChatArchive::dispatch({{"op", "chat_timeline"}, {"id", id}}, environment_, folders(), clock_)["reply_latency"],
            Json::parse(R"([{"transition":"North Desk -> South Desk","replies":1,"median_seconds":32,"average_seconds":32},
                {"transition":"South Desk -> North Desk","replies":1,"median_seconds":103,"average_seconds":103},
                {"transition":"Trip Planning -> North Desk","replies":1,"median_seconds":1,"average_seconds":1}])"));
}

}  // namespace
}  // namespace orvanel::engine
