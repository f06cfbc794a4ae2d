/*
 * Runs parseKeyChord over a table of texts and checks which side of the returned variant comes
 * back, a chord or a problem. The table fixes the grammar: pieces are split at each plus sign,
 * empty pieces are dropped, the last one left is the key and those before it are modifiers.
 */
#include "platform/desktop/key_chords.h"

#include <gtest/gtest.h>

namespace orvanel::platform {
namespace {

TEST(KeyChords, ReadsChordsAndNamesTheirProblems) {
  struct Case {
    const char* text;
    // When this is empty the case expects a problem, and only then are code and message compared.
    std::optional<KeyChord> chord;
    const char* code;
    const char* message;
  };
  // The key is judged before the modifiers, so "hyper+f5" complains of f5 and not of hyper. Letter
  // case is ignored, but spaces are kept: "cmd + z" ends in the piece " z", which is no key.
  // Naming a modifier twice, by the same name or by alt and option, sets its flag once. A byte
  // that is not valid UTF-8 appears in the message as U+FFFD.
  const Case cases[] = {
      {"cmd+z", KeyChord{6, kEventFlagCommand}, "", ""},
      {"CMD+Z", KeyChord{6, kEventFlagCommand}, "", ""},
      {"Command+Shift+Z", KeyChord{6, kEventFlagCommand | kEventFlagShift}, "", ""},
      {"ctrl+shift+ctrl+left", KeyChord{123, kEventFlagControl | kEventFlagShift}, "", ""},
      {"alt+option+tab", KeyChord{48, kEventFlagOption}, "", ""},
      {"enter", KeyChord{36, 0}, "", ""},
      {"return", KeyChord{36, 0}, "", ""},
      {"delete", KeyChord{51, 0}, "", ""},
      {"backspace", KeyChord{51, 0}, "", ""},
      {"cmd++z", KeyChord{6, kEventFlagCommand}, "", ""},
      {"+cmd+z+", KeyChord{6, kEventFlagCommand}, "", ""},
      {"cmd+/", KeyChord{44, kEventFlagCommand}, "", ""},
      {"cmd+", std::nullopt, "invalid_key", "unsupported key: cmd"},
      {"+", std::nullopt, "invalid_key", "empty key chord"},
      {"", std::nullopt, "invalid_key", "empty key chord"},
      {"hyper+a", std::nullopt, "invalid_modifier", "unsupported modifier: hyper"},
      {"cmd + z", std::nullopt, "invalid_key", "unsupported key:  z"},
      {"hyper+f5", std::nullopt, "invalid_key", "unsupported key: f5"},
      {"cmd+hyper", std::nullopt, "invalid_key", "unsupported key: hyper"},
      {"f5", std::nullopt, "invalid_key", "unsupported key: f5"},
      {"shift+cmd +a", std::nullopt, "invalid_modifier", "unsupported modifier: cmd "},
      {"\xff+a", std::nullopt, "invalid_modifier", "unsupported modifier: \xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::variant<KeyChord, KeyChordProblem> parsed = parseKeyChord(c.text);
    if (c.chord) {
      // An assertion that stops the test, because std::get on the other alternative would throw.
      ASSERT_TRUE(std::holds_alternative<KeyChord>(parsed));
      EXPECT_EQ(std::get<KeyChord>(parsed), *c.chord);
    } else {
      ASSERT_TRUE(std::holds_alternative<KeyChordProblem>(parsed));
      EXPECT_EQ(std::get<KeyChordProblem>(parsed).code, c.code);
      EXPECT_EQ(std::get<KeyChordProblem>(parsed).message, c.message);
    }
  }
}

}  // namespace
}  // namespace orvanel::platform
