// The delegate's small pure pieces: status words, the settings address, characters,
// the Escape decision and menu descriptions.
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/escape_action.h"
#include "app/shell/app.h"
#include "app/shell/grapheme_text.h"
#include "app/ports/menu_description.h"
#include "app/shell/shell_address.h"

namespace orvanel::app::shell {
namespace {

TEST(EscapeDecision, EveryPressOfASequenceGetsItsAction) {
  struct Press {
    bool teaching;
    double now;
    bool reply;
    EscapeAction action;
    std::optional<double> lastAfter;
  };
  struct Case {
    const char* name;
    std::optional<double> last;
    std::vector<Press> presses;
  };
  using A = EscapeAction;
  const Case cases[] = {
      {"double press within the window", std::nullopt,
       {{true, 10.0, false, A::kKeepTeaching, 10.0}, {true, 10.6, false, A::kCancelTeaching, std::nullopt}}},
      {"just too slow", std::nullopt,
       {{true, 10.0, false, A::kKeepTeaching, 10.0}, {true, 10.61, false, A::kKeepTeaching, 10.61}}},
      {"too slow with a reply", std::nullopt,
       {{true, 10.0, false, A::kKeepTeaching, 10.0}, {true, 10.61, true, A::kInterruptReply, 10.61}}},
      {"a triple press starts a new pair", std::nullopt,
       {{true, 10.0, false, A::kKeepTeaching, 10.0},
        {true, 10.3, false, A::kCancelTeaching, std::nullopt},
        {true, 10.6, false, A::kKeepTeaching, 10.6}}},
      {"a double press over a reply", std::nullopt,
       {{true, 10.0, true, A::kInterruptReply, 10.0}, {true, 10.5, true, A::kCancelTeaching, std::nullopt}}},
      {"not teaching", 4.0,
       {{false, 5, true, A::kInterruptReply, std::nullopt}, {false, 5, false, A::kDismiss, std::nullopt}}},
      {"a press before teaching never pairs", std::nullopt,
       {{false, 10.0, false, A::kDismiss, std::nullopt}, {true, 10.2, false, A::kKeepTeaching, 10.2}}},
      {"a previous press from the future", 11.0, {{true, 10.0, false, A::kKeepTeaching, 10.0}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::optional<double> last = test.last;
    for (const Press& press : test.presses) {
      SCOPED_TRACE(press.now);
      int interrupts = 0;
      EXPECT_EQ(resolveEscape(press.teaching, press.now, last,
                              [&] {
                                ++interrupts;
                                return press.reply;
                              }),
                press.action);
      EXPECT_EQ(last, press.lastAfter);
      EXPECT_EQ(interrupts, 1);
    }
  }
}

TEST(StatusWords, EachSymbolHasItsWordAndUnknownOnesSayConnecting) {
  const std::pair<const char*, const char*> cases[] = {
      {"waveform", "Starting"},          {"exclamationmark.triangle", "Setup needed"},
      {"waveform.circle.fill", "Listening"}, {"waveform.badge.mic", "Hearing you"},
      {"ellipsis.circle", "Thinking"},   {"bolt.fill", "Working"},
      {"mic.slash", "Paused"},           {"wifi.exclamationmark", "Reconnecting"},
      {"waveform.slash", "Connecting"},  {"", "Connecting"},
  };
  for (const auto& [symbol, word] : cases) {
    SCOPED_TRACE(symbol);
    EXPECT_EQ(statusWord(symbol), word);
    EXPECT_EQ(statusText(symbol), std::string("Orvanel Corvantis \xC2\xB7 ") + word);
  }
}

TEST(SettingsAddress, OnlyTheExactSchemeHostAndEmptyPathMatch) {
  const std::pair<const char*, bool> cases[] = {
      {"orvanel-corvantis://settings", true},
      {"orvanel-corvantis://settings?tab=voice", true},
      {"orvanel-corvantis://settings#x", true},
      {"orvanel-corvantis://user@settings:8080", true},
      {"orvanel-corvantis://settings/", false},
      {"orvanel-corvantis://settings/x", false},
      {"ORVANEL-CORVANTIS://settings", false},
      {"orvanel-corvantis://Settings", false},
      {"orvanel-corvantis://auth-callback?code=x", false},
      {"orvanel-corvantis:settings", false},
      {"https://settings", false},
      {"", false},
  };
  for (const auto& [url, settings] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(isSettingsAddress(url), settings);
  }
}

TEST(GraphemeText, CountsAndShortensUserPerceivedCharacters) {
  const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // one flag, two code points
  const std::string accented = "e\xCC\x81";                     // e + combining acute
  EXPECT_EQ(characterCount(""), 0u);
  EXPECT_EQ(characterCount("abc"), 3u);
  EXPECT_EQ(characterCount(flag + accented + "x"), 3u);
  EXPECT_EQ(shortenToCharacters("abcd", 4, 3), "abcd");
  EXPECT_EQ(shortenToCharacters("abcde", 4, 3), "abc\xE2\x80\xA6");
  EXPECT_EQ(shortenToCharacters(flag + flag + accented + "xyz", 4, 3), flag + flag + accented + "\xE2\x80\xA6");
}

TEST(ShellEscapeDecision, TeachingNeedsTwoPressesWithinTheWindow) {
  struct Case {
    std::string name;
    bool teaching;
    std::optional<double> last;
    double now;
    bool interrupts;
    EscapeAction action;
    std::optional<double> lastAfter;
  };
  const Case cases[] = {
      {"not teaching, nothing to cut", false, 9.0, 10.0, false, EscapeAction::kDismiss, std::nullopt},
      {"not teaching, a reply", false, std::nullopt, 10.0, true, EscapeAction::kInterruptReply, std::nullopt},
      {"teaching, first press", true, std::nullopt, 10.0, false, EscapeAction::kKeepTeaching, 10.0},
      {"teaching, first press cuts a reply", true, std::nullopt, 10.0, true, EscapeAction::kInterruptReply, 10.0},
      {"teaching, second within", true, 9.5, 10.0, false, EscapeAction::kCancelTeaching, std::nullopt},
      {"teaching, exactly the window", true, 9.4, 10.0, true, EscapeAction::kCancelTeaching, std::nullopt},
      {"teaching, too late", true, 9.3, 10.0, false, EscapeAction::kKeepTeaching, 10.0},
      {"teaching, a press from the future", true, 10.5, 10.0, false, EscapeAction::kKeepTeaching, 10.0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::optional<double> last = test.last;
    int interruptions = 0;
    const EscapeAction action = resolveEscape(test.teaching, test.now, last, [&] {
      ++interruptions;
      return test.interrupts;
    });
    EXPECT_EQ(action, test.action);
    EXPECT_EQ(last, test.lastAfter);
    EXPECT_EQ(interruptions, 1);
  }
}

TEST(MenuDescription, CopiesAreDeepAndFindingSearchesSubmenus) {
  ports::Menu menu;
  int runs = 0;
  ports::MenuItem leaf;
  leaf.title = "Leaf";
  leaf.key = "q";
  leaf.action = [&] { ++runs; };
  auto submenu = std::make_shared<ports::Menu>();
  submenu->items.push_back(leaf);
  ports::MenuItem holder;
  holder.title = "Holder";
  holder.submenu = submenu;
  menu.items.push_back(holder);
  menu.items.push_back(ports::MenuItem::makeSeparator());

  const std::shared_ptr<ports::Menu> copy = ports::copyMenu(menu);
  submenu->items.clear();
  EXPECT_EQ(ports::describeMenu(*copy), Json::parse(R"([{"title":"Holder","key":"","items":[{"title":"Leaf","key":"q"}]},
                                                  {"separator":true}])"));
  const ports::MenuItem* found = ports::findMenuItem(*copy, "Leaf");
  ASSERT_NE(found, nullptr);
  found->action();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ports::findMenuItem(*copy, "Missing"), nullptr);
}

}  // namespace
}  // namespace orvanel::app::shell
