// Key presses of a demonstration: typing bursts, delete, and chord names.
#include "app/teach/teach_keys.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/unicode_text.h"

namespace orvanel::app {
namespace {

using platform::kEventFlagCommand;
using platform::kEventFlagControl;
using platform::kEventFlagOption;
using platform::kEventFlagShift;

struct Press {
  platform::KeyCode code;
  platform::EventFlags flags;
  const char* text;
};

// Plays the presses against one typing burst and answers what the log would get:
// "type:TEXT" for each flushed burst and "key:KEYS" for each chord.
std::vector<std::string> played(const std::vector<Press>& presses) {
  std::vector<std::string> log;
  std::optional<std::string> burst;
  const auto flush = [&] {
    if (burst && !burst->empty()) log.push_back("type:" + *burst);
    burst.reset();
  };
  for (const Press& press : presses) {
    const TeachKeyAction action = teachKeyAction(press.code, press.flags, utf16Units(press.text),
                                                 burst && !burst->empty());
    switch (action.kind) {
      case TeachKeyAction::Kind::kShorten:
        removeLastCharacter(*burst);
        break;
      case TeachKeyAction::Kind::kType:
        if (!burst) burst = std::string();
        *burst += press.text;
        break;
      case TeachKeyAction::Kind::kChord:
        if (action.flushesTyping) flush();
        log.push_back("key:" + action.keys);
        break;
    }
  }
  flush();
  return log;
}

TEST(TeachKeys, TypingDeleteAndChordsMakeTheLogsEvents) {
  struct Case {
    const char* name;
    std::vector<Press> presses;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"helo, delete, lo",
       {{4, 0, "h"}, {14, 0, "e"}, {37, 0, "l"}, {31, 0, "o"}, {51, 0, ""}, {37, 0, "l"}, {31, 0, "o"}},
       {"type:hello"}},
      {"shift with A types A", {{0, kEventFlagShift, "A"}}, {"type:A"}},
      {"an option character joins the burst", {{0, 0, "a"}, {0, kEventFlagOption, "\u00e5"}},
       {"type:a\u00e5"}},
      {"cmd+delete only shortens a burst with text",
       {{0, 0, "a"}, {11, 0, "b"}, {51, kEventFlagCommand, ""}}, {"type:a"}},
      {"delete without a burst is a chord", {{51, 0, ""}}, {"key:delete"}},
      {"delete after a burst was emptied leaves it open",
       {{0, 0, "a"}, {51, 0, ""}, {51, kEventFlagShift, ""}, {0, 0, "b"}},
       {"key:shift+delete", "type:b"}},
      {"a delete shortens by one whole character", {{0, 0, "e\u0301"}, {0, 0, "x"}, {51, 0, ""}},
       {"type:e\u0301"}},
      {"a chord flushes the burst first", {{0, 0, "a"}, {1, kEventFlagCommand, "s"}},
       {"type:a", "key:cmd+s"}},
      {"named keys win over their text", {{36, 0, "\r"}, {48, kEventFlagShift | kEventFlagControl, "\t"}},
       {"key:return", "key:ctrl+shift+tab"}},
      {"an unnamed key without text", {{10, 0, ""}}, {"key:key 10"}},
      {"the navigation block is named",
       {{119, kEventFlagControl, ""}, {115, 0, ""}, {116, kEventFlagShift, ""}, {121, 0, ""},
        {114, 0, ""}, {117, 0, ""}, {123, kEventFlagControl | kEventFlagShift, ""}},
       {"key:ctrl+end", "key:home", "key:shift+page up", "key:page down", "key:insert",
        "key:forward delete", "key:ctrl+shift+left"}},
      {"function keys F1 to F24",
       {{122, 0, ""}, {96, 0, ""}, {111, kEventFlagOption, ""}, {105, 0, ""}, {90, 0, ""},
        {platform::kKeyCodeF21, 0, ""}, {platform::kKeyCodeF24, kEventFlagControl, ""}},
       {"key:f1", "key:f5", "key:option+f12", "key:f13", "key:f20", "key:f21", "key:ctrl+f24"}},
      {"the keys of a PC keyboard beyond them",
       {{platform::kKeyCodePrintScreen, 0, ""}, {platform::kKeyCodeScrollLock, 0, ""},
        {platform::kKeyCodePause, 0, ""}, {platform::kKeyCodeMenu, 0, ""}, {71, 0, ""}},
       {"key:print screen", "key:scroll lock", "key:pause", "key:menu", "key:keypad clear"}},
      {"keypad keys type alone and are named in chords",
       {{83, 0, "1"}, {69, 0, "+"}, {76, 0, "\r"}, {83, kEventFlagControl, "1"},
        {67, kEventFlagCommand, "*"}, {87, 0, ""}},
       {"type:1+", "key:enter", "key:ctrl+keypad 1", "key:cmd+keypad *", "key:keypad 5"}},
      {"space types alone and is named in a chord", {{49, 0, " "}, {49, kEventFlagControl, " "}},
       {"type: ", "key:ctrl+space"}},
      {"a control chord's text is lower-cased",
       {{40, kEventFlagControl | kEventFlagOption | kEventFlagShift | kEventFlagCommand, "K"}},
       {"key:ctrl+option+shift+cmd+k"}},
      {"a control character alone does not type", {{0, 0, "\x01"}}, {"key:\x01"}},
      {"escape", {{53, 0, "\x1b"}}, {"key:escape"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(played(c.presses), c.log);
  }
}

}  // namespace
}  // namespace orvanel::app
