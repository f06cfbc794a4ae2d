// Canonical message dictionaries: paging stored sessions, inserting dictionaries from
// elsewhere, and the digest both sides of a verification compute.
#include "knowledge/store/canonical_messages.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/json_reader.h"
#include "base/sha256.h"
#include "knowledge/model/canonical_round_trip.h"
#include "knowledge/store/knowledge_schema.h"
#include "knowledge/store/sqlite_database.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::knowledge {
namespace {

using testing::TempFolder;

// Paging returns ordinals strictly greater than the cursor, so a cursor of 0 would skip ordinal 0;
// the smallest 64-bit value lets it in.
constexpr std::int64_t kFromStart = std::numeric_limits<std::int64_t>::min();

// The parse result is not checked here, so every literal passed in has to be valid JSON.
Json parsedMessage(const std::string& text) { return parseJsonDocument(text).value(); }

// Every test gets a new fixture, and with it a newly migrated database holding one session, "k",
// that has no messages yet.
class CanonicalMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KnowledgeResult<SQLiteDatabase> opened =
        SQLiteDatabase::open(folder_ / "k.sqlite3", testing::machineClock());
    // A fatal assertion in SetUp keeps the test body from running, so no test goes on to use an
    // empty database_ pointer.
    ASSERT_TRUE(opened.ok());
    database_ = std::make_unique<SQLiteDatabase>(std::move(opened).value());
    ASSERT_TRUE(KnowledgeSchema(*database_).migrate().ok());
    // The values are positional and must match the table's columns in number and order, so adding
    // a column to sessions means changing this statement too.
    ASSERT_TRUE(
        database_->execute("INSERT INTO sessions VALUES('k','claude','s','/p','','','','',0,0)")
            .ok());
  }

  // Runs the insertion inside a write transaction, so that an error status from
  // insertCanonicalMessages undoes the rows already written; the duplicate block case below relies
  // on this.
  KnowledgeStatus insert(const std::vector<Json>& messages) {
    return database_->writeTransaction(
        [&] { return CanonicalMessages(*database_).insertCanonicalMessages(messages, "k"); });
  }

  // Reduces a page to its ordinals, so one comparison covers which messages came back and in what
  // order.
  std::vector<std::int64_t> ordinals(const std::vector<Json>& page) {
    std::vector<std::int64_t> result;
    for (const Json& message : page) result.push_back(message["ordinal"].get<std::int64_t>());
    return result;
  }

  // Members are destroyed in reverse order, so database_ goes before the folder that holds its
  // file. Keep this order.
  TempFolder folder_;
  std::unique_ptr<SQLiteDatabase> database_;
};

TEST_F(CanonicalMessagesTest, InsertionGivesBackTheSameDictionaries) {
  // The three dictionaries differ in what they leave out: "a" has no parent_id or model, the
  // thinking block has no name or payload, and "c" has empty text and no blocks. The block
  // ordinals of "b" jump from 0 to 2, and that gap has to survive storage.
  const std::vector<Json> messages = {
      parsedMessage(
          R"({"id":"a","ordinal":0,"timestamp":"T0","role":"user","text":"hello","blocks":[{"ordinal":0,"kind":"text","text":"hello"}]})"),
      parsedMessage(
          R"({"id":"b","ordinal":1,"timestamp":"T1","role":"assistant","text":"tool\nshell","parent_id":"a","model":"m","blocks":[{"ordinal":0,"kind":"thinking","text":"hm"},{"ordinal":2,"kind":"tool_call","name":"shell","call_id":"c1","payload":{"a":[1,{"b":null}]}}]})"),
      parsedMessage(R"({"id":"c","ordinal":2,"timestamp":"T2","role":"tool","text":"","blocks":[]})"),
  };
  ASSERT_TRUE(insert(messages).ok());
  KnowledgeResult<std::vector<Json>> page =
      CanonicalMessages(*database_).canonicalMessagePage("k", kFromStart, 10);
  ASSERT_TRUE(page.ok());
  // Comparing whole dictionaries also catches extra keys, such as an absent model coming back as
  // an empty string.
  EXPECT_EQ(page.value(), messages);
  // Message "c" has empty text and still gets its mapping row, hence three.
  EXPECT_EQ(database_->integer("SELECT count(*) FROM message_fts_rows").value(), 3);
}

TEST_F(CanonicalMessagesTest, InsertionFillsMissingOrMistypedFields) {
  // The first two messages have no numeric ordinal and get 0 and 1, their places in the list,
  // while 7.8 is cut to 7. A missing id becomes "sync-" plus the ordinal, and a missing or numeric
  // role becomes "unknown".
  ASSERT_TRUE(
      insert(
          {parsedMessage(R"({})"), parsedMessage(R"({"ordinal":"3"})"), parsedMessage(R"({"ordinal":7.8})"),
           parsedMessage(
               R"({"ordinal":9,"role":5,"blocks":[{"payload":{"b":1,"a":2}},{"ordinal":4,"kind":"k","payload":"bare"},{"payload":5}]})"),
           parsedMessage(R"({"ordinal":10,"blocks":[{"kind":"x"},3]})")})
          .ok());
  KnowledgeResult<std::vector<SQLiteRow>> rows =
      database_->query("SELECT ordinal,message_id,role,blocks_json FROM messages ORDER BY ordinal");
  ASSERT_TRUE(rows.ok());
  std::string seen;
  for (const SQLiteRow& row : rows.value()) {
    seen += std::to_string(row.int64("ordinal")) + ":" + row.string("message_id") + ":" +
            row.string("role") + ":" + row.string("blocks_json") + " ";
  }
  // blocks_json stays "[]" even for message 9, whose blocks are stored as rows of their own table.
  EXPECT_EQ(seen,
            "0:sync-0:unknown:[] 1:sync-1:unknown:[] 7:sync-7:unknown:[] 9:sync-9:unknown:[] "
            "10:sync-10:unknown:[] ");
  KnowledgeResult<std::vector<SQLiteRow>> blocks =
      database_->query("SELECT block_ordinal,kind,payload_json FROM blocks ORDER BY block_ordinal");
  ASSERT_TRUE(blocks.ok());
  // All three rows belong to message 9. The number 3 in the block list of message 10 is not an
  // object, and it costs that message the whole list, including the well-formed block of kind "x".
  ASSERT_EQ(blocks.value().size(), 3u);
  EXPECT_EQ(blocks.value()[0].string("kind"), "unknown");
  // Payload objects are stored as canonical text with sorted keys, so {"b":1,"a":2} is saved with
  // "a" first.
  EXPECT_EQ(blocks.value()[0].string("payload_json"), R"({"a":2,"b":1})");
  // This is the third block, whose payload is 5: bare numbers and strings are stored as empty
  // text. It has no ordinal and sorts before 4, so numbering follows its place in the list and
  // does not continue from the explicit 4 before it.
  EXPECT_EQ(blocks.value()[1].string("payload_json"), "");
  EXPECT_EQ(blocks.value()[2].int64("block_ordinal"), 4);
  EXPECT_EQ(blocks.value()[2].string("payload_json"), "");

  // Two blocks of one message may not share an ordinal. The database refuses the second, and the
  // count below shows that the message row written with them is gone as well.
  const KnowledgeStatus duplicate =
      insert({parsedMessage(R"({"ordinal":20,"blocks":[{"ordinal":1},{"ordinal":1}]})")});
  ASSERT_FALSE(duplicate.ok());
  EXPECT_EQ(duplicate.error().code, "database_error");
  EXPECT_EQ(database_->integer("SELECT count(*) FROM messages WHERE ordinal=20").value(), 0);
}

TEST_F(CanonicalMessagesTest, PagesByOrdinalWithinTheirLimits) {
  ASSERT_TRUE(insert({parsedMessage(R"({"ordinal":0})"), parsedMessage(R"({"ordinal":1,"model":"m"})"),
                      parsedMessage(R"({"ordinal":2})")})
                  .ok());
  ASSERT_TRUE(database_->execute("UPDATE blocks SET payload_json='not json'").ok());
  struct Case {
    std::int64_t after;
    std::int64_t limit;
    std::vector<std::int64_t> ordinals;
  };
  // The cursor is exclusive: after 1 with limit 2 only ordinal 2 is left, and after 2 the page is
  // empty but still a success. A limit of 1000 is the largest accepted.
  for (const Case& c : {Case{kFromStart, 2, {0, 1}}, Case{1, 2, {2}}, Case{2, 2, {}},
                        Case{kFromStart, 1000, {0, 1, 2}}}) {
    SCOPED_TRACE(std::to_string(c.after) + " " + std::to_string(c.limit));
    KnowledgeResult<std::vector<Json>> page =
        CanonicalMessages(*database_).canonicalMessagePage("k", c.after, c.limit);
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(ordinals(page.value()), c.ordinals);
  }
  // After ordinal 0 with limit 1 the page holds just ordinal 1, the message with a model; its
  // missing parent shows as an absent key.
  const Json second = CanonicalMessages(*database_).canonicalMessagePage("k", 0, 1).value().at(0);
  EXPECT_EQ(second["model"], "m");
  EXPECT_FALSE(second.contains("parent_id"));
  // These are the values just outside the accepted range of 1 to 1000.
  for (std::int64_t limit : {0, 1001}) {
    SCOPED_TRACE(limit);
    KnowledgeResult<std::vector<Json>> page =
        CanonicalMessages(*database_).canonicalMessagePage("k", kFromStart, limit);
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().code, "invalid_message_page");
    EXPECT_EQ(page.error().message, "Message page size is invalid");
  }
  // Paging an unknown session gives an empty page, whereas forEachCanonicalMessage reports
  // session_not_found for one.
  EXPECT_TRUE(
      CanonicalMessages(*database_).canonicalMessagePage("none", kFromStart, 5).value().empty());
}

TEST_F(CanonicalMessagesTest, StreamsEveryMessageAndStopsOnTheBodysError) {
  std::vector<Json> many;
  for (int i = 0; i < 7; ++i) many.push_back(Json{{"ordinal", i}});
  ASSERT_TRUE(insert(many).ok());
  std::vector<std::int64_t> seen;
  // Seven messages do not divide evenly by a batch of 3, so the last batch is a partial one, and
  // the returned count must still include it.
  KnowledgeResult<std::int64_t> count =
      CanonicalMessages(*database_).forEachCanonicalMessage("k", 3, [&](const Json& m) {
        seen.push_back(m["ordinal"].get<std::int64_t>());
        return KnowledgeStatus();
      });
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(count.value(), 7);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6}));

  seen.clear();
  KnowledgeResult<std::int64_t> stopped =
      CanonicalMessages(*database_)
          .forEachCanonicalMessage("k", 2, [&](const Json& m) -> KnowledgeStatus {
            // The check comes before the push, so seen holds accepted messages only. With a batch
            // of 2 the failure falls on ordinal 2, past the first batch, and the body's own error
            // must come back unchanged.
            if (seen.size() == 2) return KnowledgeError{"body_failed", "third"};
            seen.push_back(m["ordinal"].get<std::int64_t>());
            return {};
          });
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().code, "body_failed");
  EXPECT_EQ(seen.size(), 2u);

  struct Case {
    std::string key;
    std::int64_t batch;
    std::string code;
  };
  // Batch size and session are both checked before any message is read out, which is why the body
  // must not have been called when one of these errors returns.
  for (const Case& c :
       {Case{"k", 0, "invalid_verification_batch"}, Case{"k", 1001, "invalid_verification_batch"},
        Case{"none", 10, "session_not_found"}}) {
    SCOPED_TRACE(c.key + " " + std::to_string(c.batch));
    bool called = false;
    KnowledgeResult<std::int64_t> result =
        CanonicalMessages(*database_).forEachCanonicalMessage(c.key, c.batch, [&](const Json&) {
          called = true;
          return KnowledgeStatus();
        });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_FALSE(called);
  }
  // A session that exists without messages is a success with count 0, unlike the unknown key
  // above.
  ASSERT_TRUE(
      database_->execute("INSERT INTO sessions VALUES('empty','claude','e','/q','','','','',0,0)")
          .ok());
  EXPECT_EQ(CanonicalMessages(*database_)
                .forEachCanonicalMessage("empty", 5, [](const Json&) { return KnowledgeStatus(); })
                .value(),
            0);
}

// Appending messages one at a time must give the digest of the whole array, so a long session can
// be hashed without holding all its messages at once.
TEST(CanonicalRoundTrip, AccumulatesTheSameDigestAsTheWholeArray) {
  TranscriptMessage first{
      "a", "", 0, "T", "user", "", {CanonicalBlock{0, "text", "hi", "", "", ""}}};
  TranscriptMessage second{"b",
                           "a",
                           1,
                           "T",
                           "assistant",
                           "m",
                           {CanonicalBlock{0, "tool_call", "{}", "n", "c", R"({"x":1})"}}};
  const std::vector<Json> objects = CanonicalRoundTrip::messages({first, second});
  // The message text joins the block's kind and text with a line feed, giving "text\nhi". The
  // empty parent and model leave no keys behind.
  EXPECT_EQ(
      objects[0],
      parsedMessage(
          R"({"id":"a","ordinal":0,"timestamp":"T","role":"user","text":"text\nhi","blocks":[{"ordinal":0,"kind":"text","text":"hi"}]})"));
  EXPECT_EQ(objects[1]["parent_id"], "a");
  EXPECT_EQ(objects[1]["blocks"][0]["payload"], parsedMessage(R"({"x":1})"));

  // With nothing appended the digest is that of "[]", so the array brackets are part of what is
  // hashed.
  CanonicalRoundTrip::DigestAccumulator accumulator;
  EXPECT_EQ(accumulator.finalized(), sha256("[]"));
  EXPECT_EQ(CanonicalRoundTrip::digest(Json::array()).value(), sha256("[]"));
  ASSERT_TRUE(accumulator.append(objects[0]).ok());
  // The copy keeps the state after one message; the next append to the original must not reach it.
  const CanonicalRoundTrip::DigestAccumulator copy = accumulator;
  ASSERT_TRUE(accumulator.append(objects[1]).ok());
  // Finalizing leaves the running state alone, so it can be repeated and gives the same digest.
  EXPECT_EQ(accumulator.finalized(), accumulator.finalized());
  EXPECT_EQ(accumulator.count(), 2);
  // The exact text under the digest: an array around the message, keys sorted, no spaces. Any
  // change to this form changes every digest, and both sides must agree on it.
  const std::string text =
      R"([{"blocks":[{"kind":"text","ordinal":0,"text":"hi"}],"id":"a","ordinal":0,"role":"user","text":"text\nhi","timestamp":"T"}])";
  EXPECT_EQ(copy.finalized(), sha256(text));
  EXPECT_EQ(copy.count(), 1);
  EXPECT_EQ(CanonicalRoundTrip::digest(Json{objects[0], objects[1]}).value(),
            accumulator.finalized());

  // JSON has no way to write infinity, so the append is refused, and the count stays at 2 because
  // a refused message is not counted.
  Json broken = objects[0];
  broken["bad"] = std::numeric_limits<double>::infinity();
  const KnowledgeStatus refused = accumulator.append(broken);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "canonical_digest_failed");
  EXPECT_EQ(refused.error().message, "A canonical message is not valid JSON");
  EXPECT_EQ(accumulator.count(), 2);
  EXPECT_EQ(CanonicalRoundTrip::digest(Json{broken}).error().message,
            "Canonical messages are not valid JSON");
}

}  // namespace
}  // namespace orvanel::knowledge
