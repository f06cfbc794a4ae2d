/*
 * Checks the three values that are computed from a thread's contents: its title, its status and
 * the last line shown for it. Each test walks a table of rows, and SCOPED_TRACE names the row in a
 * failure, so one failing row does not hide the others. The two helpers give every message the
 * same time, which leaves position in the list as the only thing that can make one message later
 * than another.
 */
#include "app/chats/chat_derived.h"

#include <gtest/gtest.h>

namespace orvanel::app {
namespace {

ChatMessage said(const char* role, const char* text) { return ChatMessage{role, text, 1, {}, {}, {}}; }
// The status is a parameter so that rows can build an entry without one.
ChatMessage entry(const char* text, std::optional<ChatStatus> status) {
  return ChatMessage{"task", text, 1, status, "t", ChatKind::kTask};
}

// Runs of white space become one space, the first character is upper-cased, and whole words are
// kept while the title stays within 60 characters. Two words of 30 need 30 + 1 + 30 = 61, so the
// second is dropped, while 30 + 1 + 29 = 60 just fits. Only a first word that is too long by
// itself is cut. Text that starts with "goal:" in any letter case gets the default title.
TEST(ChatTitle, FollowsTheWordAndCharacterRules) {
  const std::string thirty(30, 'a');
  const std::string twentyNine(29, 'b');
  const std::string seventy(70, 'c');
  struct Case {
    std::string text;
    std::string title;
  };
  const Case cases[] = {
      {"  book a\ttable   for two\n", "Book a table for two"},
      // Unicode white space: NO-BREAK SPACE, IDEOGRAPHIC SPACE, LINE SEPARATOR, NEL.
      {"book\u00A0a\u3000table\u2028for\u0085two", "Book a table for two"},
      {"", "Conversation"},
      {"    ", "Conversation"},
      {"\n\t", "Conversation"},
      {"Goal: tidy the desktop", "Conversation"},
      {"GOAL:x", "Conversation"},
      {"  goal:   later", "Conversation"},
      {"goals: more", "Goals: more"},
      {"go al: more", "Go al: more"},
      {thirty + " " + thirty, "A" + std::string(29, 'a')},       // joined: 61 characters
      {thirty + " " + twentyNine, "A" + std::string(29, 'a') + " " + twentyNine},  // exactly 60
      {thirty + " " + seventy + " x", "A" + std::string(29, 'a')},  // no later word is tried
      {seventy, "C" + std::string(59, 'c')},
      {seventy + " more", "C" + std::string(59, 'c')},
      {"\u00DFtra\u00DFe", "SStra\u00DFe"},  // full mapping: one character becomes two
      {"\u00E9t\u00E9", "\u00C9t\u00E9"},
      {"e\u0301t\u00E9", "E\u0301t\u00E9"},  // a character of two code points
      // Sixty characters of two code points each: counted as characters, not bytes.
      {[] {
         // Each round adds one visible character made of two code points and three bytes, so the
         // input has 61 characters in 183 bytes. A limit counted in code points would stop after
         // 30 of them.
         std::string text;
         for (int i = 0; i < 61; ++i) text += "e\u0301";
         return text;
       }(),
       [] {
         // The capital is the first character and the loop adds 59 more, which makes the 60
         // expected.
         std::string text = "E\u0301";
         for (int i = 1; i < 60; ++i) text += "e\u0301";
         return text;
       }()},
      {"\U0001F600 smile", "\U0001F600 smile"},
      {"bad \xFF byte", "Bad \uFFFD byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(chatTitle(c.text), c.title);
  }
}

// A running entry outranks a later failed one; otherwise the last task entry decides, and one
// without a status counts as done. A status on a message with another role is ignored.
TEST(ChatThreadStatus, FollowsTheTaskEntries) {
  struct Case {
    const char* name;
    std::vector<ChatMessage> messages;
    ChatStatus status;
  };
  const Case cases[] = {
      {"no entries", {said("user", "u"), said("assistant", "a")}, ChatStatus::kDone},
      {"failed then done", {entry("a", ChatStatus::kFailed), entry("b", ChatStatus::kDone)}, ChatStatus::kDone},
      {"done then failed", {entry("a", ChatStatus::kDone), entry("b", ChatStatus::kFailed)}, ChatStatus::kFailed},
      {"running then failed", {entry("a", ChatStatus::kRunning), entry("b", ChatStatus::kFailed)},
       ChatStatus::kRunning},
      {"last without status", {entry("a", ChatStatus::kFailed), entry("b", std::nullopt)}, ChatStatus::kDone},
      {"a status outside a task entry", {ChatMessage{"user", "u", 1, ChatStatus::kFailed, {}, {}}},
       ChatStatus::kDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChatThread thread;
    // The kind keeps its default, kRequest, even for rows with task entries, so the expected
    // status comes from the messages alone.
    thread.messages = c.messages;
    EXPECT_EQ(chatThreadStatus(thread), c.status);
  }
}

TEST(ChatThreadLastLine, PrefersTheLastEntryThenTheLastReply) {
  struct Case {
    const char* name;
    std::vector<ChatMessage> messages;
    std::string line;
  };
  const Case cases[] = {
      {"assistant then user", {said("assistant", "A"), said("user", "U")}, "A"},
      {"user only", {said("user", "U")}, "U"},
      {"failed entry last", {said("user", "U"), entry("T", ChatStatus::kFailed)}, "T \u00B7 didn't finish"},
      {"done entry last", {said("user", "U"), entry("T", ChatStatus::kDone)}, "T \u00B7 done"},
      {"running entry", {entry("T", ChatStatus::kRunning)}, "T"},
      {"entry without status", {entry("T", std::nullopt)}, "T"},
      {"stopped entry", {entry(kStoppedWhenQuit, ChatStatus::kFailed)}, kStoppedWhenQuit},
      {"reply after an entry", {entry("T", ChatStatus::kDone), said("assistant", "A"), said("user", "U")}, "A"},
      {"other roles do not count", {said("assistant", "A"), said("system", "S")}, "A"},
      {"only other roles", {said("system", "S")}, ""},
      {"no messages", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChatThread thread;
    thread.messages = c.messages;
    EXPECT_EQ(chatThreadLastLine(thread), c.line);
  }
}

}  // namespace
}  // namespace orvanel::app
