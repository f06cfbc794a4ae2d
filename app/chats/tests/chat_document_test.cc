/*
 * Pins down the stored form of a thread in both directions. The first test compares the written
 * text byte for byte, the second writes threads and reads them back, and the third feeds
 * hand-written documents to the reader, including older forms and ones it must refuse. Document
 * templates hold a short marker that withId turns into the shared id, so the same id can be
 * checked after reading.
 */
#include "app/chats/chat_document.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/json_reader.h"

namespace orvanel::app {
namespace {

constexpr char kId[] = "0F8FAD5B-D9CB-469F-A165-70867728950E";

// The search is case-sensitive, so the keys "id" and "taskId" are left alone.
std::string withId(std::string text) {
  // Searching again from the same position ends because the inserted id is hexadecimal and cannot
  // contain the letter I, hence not the marker either.
  for (std::size_t at = text.find("ID"); at != std::string::npos; at = text.find("ID", at)) text.replace(at, 2, kId);
  return text;
}

// The comparison is on the whole text, so a changed key order, an added space or a trailing line
// feed fails it. The user message shows that absent fields are left out, not written as null.
TEST(ChatDocument, WritesItsKeysInTheStoredOrderWithoutNullsOrLineFeed) {
  ChatThread thread;
  thread.id = kId;
  thread.kind = ChatKind::kTask;
  thread.title = "Pay the rent";
  thread.messages = {ChatMessage{"user", "pay the rent/now", 1.5, {}, {}, {}},
                     ChatMessage{"task", "Pay the rent", 2, ChatStatus::kDone, "t1", ChatKind::kTask}};
  thread.result = "/x/r.pdf";
  thread.updated = 0.1;
  // The status is not set on the thread: "done" is derived from its one task entry. Slashes are
  // written escaped, and a whole number such as 2 has no fraction.
  EXPECT_EQ(writeChatDocument(thread).value(),
            withId(R"({"version":2,"id":"ID","kind":"task","title":"Pay the rent","messages":[)"
                   R"({"role":"user","text":"pay the rent\/now","at":1.5},)"
                   R"({"role":"task","text":"Pay the rent","at":2,"status":"done","taskId":"t1","kind":"task"}],)"
                   R"("status":"done","result":"\/x\/r.pdf","updated":0.1})"));
  // An absent result removes its key, but an empty message list is still written as []. With no
  // entries left the derived status is "done", although the kind is still a task.
  thread.result.reset();
  thread.messages.clear();
  EXPECT_EQ(writeChatDocument(thread).value(),
            withId(R"({"version":2,"id":"ID","kind":"task","title":"Pay the rent","messages":[],"status":"done",)"
                   R"("updated":0.1})"));
  // JSON has no form for infinity, so the write has to report failure instead of producing a
  // document that cannot be read.
  thread.updated = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(writeChatDocument(thread).ok());
}

TEST(ChatDocument, EveryThreadShapeSurvivesAWriteAndARead) {
  // Builds a thread with the title the reader will compute, since the stored one is not trusted on
  // reading. A made-up title here would make the final comparison fail for a reason unrelated to
  // storage.
  const auto thread = [](ChatKind kind, std::vector<ChatMessage> messages, std::optional<std::string> result,
                         ChatTime updated) {
    ChatThread made{kId, kind, "", std::move(messages), std::move(result), updated};
    for (const ChatMessage& message : made.messages) {
      // Only the first user message names the thread, so the loop stops there even if its text is
      // empty.
      if (message.role == "user") {
        made.title = chatTitle(message.text);
        break;
      }
    }
    // Covers shapes without any user message, such as the first one.
    if (made.title.empty()) made.title = "Conversation";
    return made;
  };
  // The kinds agree with the entries, because the reader would otherwise correct them: a thread
  // holding a skill entry must be kSkill. The numbers are chosen to need full precision; 0.1 + 0.2
  // is 0.30000000000000004 as a double, and writing fewer digits would read back as another value.
  // The last shape has an empty result, which must stay distinct from none.
  const ChatThread shapes[] = {
      thread(ChatKind::kRequest, {}, std::nullopt, kEarliestChatTime),
      thread(ChatKind::kRequest, {{"user", "hello there", 800000000.123456789, {}, {}, {}},
                                  {"assistant", "\"quoted\" \\ / \u2028 \x01 \U0001F600", 0.1 + 0.2, {}, {}, {}}},
             std::nullopt, 800000001.5),
      thread(ChatKind::kTask,
             {{"user", "x", -1.25, {}, {}, {}}, {"task", "X", 1e-300, ChatStatus::kRunning, "t", ChatKind::kTask}},
             "/a b/\u00E9.pdf", 1e20),
      thread(ChatKind::kSkill,
             {{"task", "S", 3, ChatStatus::kFailed, "s", ChatKind::kSkill},
              {"task", "T", 4, ChatStatus::kDone, "t", ChatKind::kTask},
              {"user", "", 5, {}, {}, {}}},
             std::nullopt, -63113904000.5),
      // Fields set outside task entries, as an older writer might leave them.
      thread(ChatKind::kRequest, {{"user", "u", 1, ChatStatus::kDone, std::nullopt, std::nullopt},
                                  {"assistant", "a", 2, std::nullopt, "id", std::nullopt}},
             "", 2),
  };
  for (const ChatThread& shape : shapes) {
    SCOPED_TRACE(writeChatDocument(shape).value());
    const std::optional<ChatThread> read = parseChatDocument(writeChatDocument(shape).value());
    // Stops the test here, since the lines below dereference the value.
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->id, shape.id);
    EXPECT_EQ(read->kind, shape.kind);
    EXPECT_EQ(read->title, shape.title);
    EXPECT_EQ(read->result, shape.result);
    EXPECT_EQ(read->updated, shape.updated);
    // Equal sizes are required before the loop indexes both lists.
    ASSERT_EQ(read->messages.size(), shape.messages.size());
    for (std::size_t i = 0; i < shape.messages.size(); ++i) EXPECT_EQ(read->messages[i], shape.messages[i]) << i;
    // The separate checks above tell which field differs; this one also covers any field later
    // added to the struct.
    EXPECT_EQ(*read, shape);
  }
}

// A missing or null optional field takes its default, but a value of the wrong type, or an unknown
// kind or status name, refuses the whole document. The id is required, and so are the role, text
// and time of every message. Numbers are not converted from text or Booleans.
TEST(ChatDocument, ReadsByTheRulesAndRefusesWhatBreaksThem) {
  using Check = std::function<void(const ChatThread&)>;
  struct Case {
    const char* name;
    const char* document;
    Check check;  // nothing: the document is unreadable
  };
  const Case cases[] = {
      {"minimal", R"({"id":"ID"})",
       [](const ChatThread& t) {
         // A thread that names no kind is a request. Its time would come from the last message, as
         // a later row shows, and with no messages it falls to the earliest time.
         EXPECT_EQ(t.kind, ChatKind::kRequest);
         EXPECT_TRUE(t.messages.empty());
         EXPECT_EQ(t.updated, kEarliestChatTime);
         EXPECT_EQ(t.title, "Conversation");
         EXPECT_FALSE(t.result.has_value());
       }},
      {"nulls count as missing",
       R"({"id":"ID","kind":null,"messages":null,"updated":null,"result":null,"version":null})",
       [](const ChatThread& t) { EXPECT_EQ(t.updated, kEarliestChatTime); }},
      {"updated from the last message", R"({"version":2,"id":"ID","messages":[)"
                                        R"({"role":"user","text":"a","at":5},{"role":"assistant","text":"b","at":7}]})",
       [](const ChatThread& t) { EXPECT_EQ(t.updated, 7); }},
      {"the stored title is recomputed",
       R"({"version":2,"id":"ID","title":"Old","messages":[{"role":"assistant","text":"hi","at":1},)"
       R"({"role":"user","text":"  first words","at":2},{"role":"user","text":"second","at":3}]})",
       [](const ChatThread& t) { EXPECT_EQ(t.title, "First words"); }},
      {"no user message", R"({"version":2,"id":"ID","title":"Old","messages":[{"role":"assistant","text":"hi","at":1}]})",
       [](const ChatThread& t) { EXPECT_EQ(t.title, "Conversation"); }},
      {"keys in any order, unknown keys ignored",
       R"({"updated":3,"extra":[1],"messages":[{"at":1,"kind":null,"text":"t","x":1,"role":"user"}],"id":"ID","version":2})",
       [](const ChatThread& t) { EXPECT_EQ(t.messages.at(0).text, "t"); }},
      {"version 1 is the current form", R"({"version":1,"id":"ID","kind":"task","status":"running"})",
       [](const ChatThread& t) {
         // Naming a version is what matters here: the same kind and status without one would gain
         // a made-up entry, as the older-task rows show. The kind stays a task even with no entry
         // to support it.
         EXPECT_TRUE(t.messages.empty());
         EXPECT_EQ(t.kind, ChatKind::kTask);
       }},
      {"version 2.0 is integral", R"({"version":2.0,"id":"ID"})", [](const ChatThread&) {}},
      {"older task without entries",
       R"({"id":"ID","kind":"task","status":"running","messages":[{"role":"user","text":"book it","at":700000000}],)"
       R"("updated":700000100})",
       [](const ChatThread& t) {
         // On failure this returns from the lambda only, which is enough to keep the next line
         // from reading past the end.
         ASSERT_EQ(t.messages.size(), 2u);
         // A document without a version held its task status on the thread, so the reader appends
         // an entry to carry it. The text is the thread's title, "book it" turned into "Book it",
         // and the time is the thread's 700000100, not the message's 700000000. The task id is
         // built from the thread id, so reading the file again gives the same one.
         EXPECT_EQ(t.messages[1], (ChatMessage{"task", "Book it", 700000100, ChatStatus::kRunning,
                                                std::string("legacy-") + kId, ChatKind::kTask}));
         EXPECT_EQ(chatThreadStatus(t), ChatStatus::kRunning);
       }},
      {"older skill without status", R"({"id":"ID","kind":"skill"})",
       [](const ChatThread& t) {
         ASSERT_EQ(t.messages.size(), 1u);
         // With nothing to draw on, each part falls back: the default title as text, the earliest
         // time, and done as the status. The entry takes its kind from the thread.
         EXPECT_EQ(t.messages[0], (ChatMessage{"task", "Conversation", kEarliestChatTime, ChatStatus::kDone,
                                                std::string("legacy-") + kId, ChatKind::kSkill}));
       }},
      {"older request gets no entry and its status is not read", R"({"id":"ID","kind":"request","status":7})",
       [](const ChatThread& t) { EXPECT_TRUE(t.messages.empty()); }},
      {"older task that has an entry",
       R"({"id":"ID","kind":"task","status":"bad","messages":[{"role":"task","text":"T","at":1,"status":"done"}]})",
       [](const ChatThread& t) { EXPECT_EQ(t.messages.size(), 1u); }},
      {"a skill entry makes a skill thread",
       R"({"version":2,"id":"ID","kind":"request","messages":[{"role":"task","text":"T","at":1,"kind":"skill"}]})",
       [](const ChatThread& t) { EXPECT_EQ(t.kind, ChatKind::kSkill); }},
      {"a task entry makes a task thread",
       R"({"version":2,"id":"ID","kind":"skill","messages":[{"role":"task","text":"T","at":1}]})",
       [](const ChatThread& t) { EXPECT_EQ(t.kind, ChatKind::kTask); }},
      {"large and negative times", R"({"version":2,"id":"ID","messages":[{"role":"user","text":"a","at":-1e5}],"updated":18446744073709551615})",
       [](const ChatThread& t) {
         EXPECT_EQ(t.messages[0].at, -1e5);
         // This is the largest unsigned 64-bit integer, one more than twice what a signed one
         // holds. As a double it rounds to 2 to the power 64, and the literal here rounds the same
         // way.
         EXPECT_EQ(t.updated, 18446744073709551615.0);
       }},
      {"no id", R"({"version":2})", nullptr},
      {"id not text", R"({"id":5})", nullptr},
      {"id null", R"({"id":null})", nullptr},
      {"version as text", R"({"version":"2","id":"ID"})", nullptr},
      {"version with a fraction", R"({"version":2.5,"id":"ID"})", nullptr},
      {"version a Boolean", R"({"version":true,"id":"ID"})", nullptr},
      {"unknown thread kind", R"({"id":"ID","kind":"chat"})", nullptr},
      {"kind in other case", R"({"id":"ID","kind":"Task"})", nullptr},
      {"unknown message kind", R"({"id":"ID","messages":[{"role":"task","text":"t","at":1,"kind":"x"}]})", nullptr},
      {"unknown message status",
       R"({"id":"ID","messages":[{"role":"task","text":"t","at":1,"status":"stopped"}]})", nullptr},
      {"unknown older status", R"({"id":"ID","kind":"task","status":"stopped"})", nullptr},
      {"older status not text", R"({"id":"ID","kind":"task","status":1})", nullptr},
      {"at as text", R"({"id":"ID","messages":[{"role":"user","text":"t","at":"1"}]})", nullptr},
      {"at a Boolean", R"({"id":"ID","messages":[{"role":"user","text":"t","at":true}]})", nullptr},
      {"at missing", R"({"id":"ID","messages":[{"role":"user","text":"t"}]})", nullptr},
      {"at null", R"({"id":"ID","messages":[{"role":"user","text":"t","at":null}]})", nullptr},
      {"role missing", R"({"id":"ID","messages":[{"text":"t","at":1}]})", nullptr},
      {"text not text", R"({"id":"ID","messages":[{"role":"user","text":1,"at":1}]})", nullptr},
      {"taskId not text", R"({"id":"ID","messages":[{"role":"task","text":"t","at":1,"taskId":3}]})", nullptr},
      {"a message not an object", R"({"id":"ID","messages":["hi"]})", nullptr},
      {"messages an object", R"({"id":"ID","messages":{}})", nullptr},
      {"updated as text", R"({"id":"ID","updated":"now"})", nullptr},
      {"updated a Boolean", R"({"id":"ID","updated":false})", nullptr},
      {"updated beyond a double", R"({"id":"ID","updated":1e400})", nullptr},
      {"result not text", R"({"id":"ID","result":["/x"]})", nullptr},
      {"an array", R"([{"id":"ID"}])", nullptr},
      {"damaged", R"({"id":"ID",)", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows with the marker carry a valid id, so a refusal comes from the fault the row is named
    // after.
    const std::optional<ChatThread> thread = parseChatDocument(withId(c.document));
    // A row given nullptr holds an empty function, which tests as false. Calling it would throw,
    // so such rows end here.
    if (!c.check) {
      EXPECT_FALSE(thread.has_value());
      continue;
    }
    // Failure ends the whole test, so later rows are not run; the check below needs a thread to
    // look at.
    ASSERT_TRUE(thread.has_value());
    EXPECT_EQ(thread->id, kId);
    c.check(*thread);
  }
}

}  // namespace
}  // namespace orvanel::app
