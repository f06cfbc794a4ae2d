// The keyboard map copy: each core keyboard-mapping change is applied as the server applies
// it, so a key event read right after gets the symbols of that moment; a typing tool's spare
// code bound and unbound around each key gives each event its own character.
#include "platform/desktop/x11/key_symbol_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanel::platform::x11::key_symbol_map_test {
namespace {

constexpr unsigned long kUdiaeresis = 0x00fc;
constexpr unsigned long kCapitalUdiaeresis = 0x00dc;
constexpr unsigned long kSsharp = 0x00df;
// Key symbols of this kind are 0x1000000 plus the code point, so U+6771 becomes 0x1006771.
constexpr unsigned long kTo = 0x1006771;     // 東, as a Unicode key symbol
constexpr unsigned long kKyo = 0x1004eac;    // 京
constexpr unsigned long kCyrillicEf = 0x06c6;
constexpr unsigned long kCyrillicCapitalEf = 0x06e6;
constexpr unsigned long kEuro = 0x20ac;

// Gives each group the same pair, as a keyboard with a single group looks once its missing groups
// are filled in. Within a pair, the first symbol is the plain one and the second the one with
// Shift.
KeySymbolMap::Symbols row(unsigned long plain, unsigned long shifted) {
  KeySymbolMap::Symbols symbols{};
  symbols.fill({plain, shifted});
  return symbols;
}

// Codes run from 8 to 255. Code 38 is an ordinary letter that shows whether a change spills over,
// while 200 and 201 are the spare codes a typing tool would bind.
KeySymbolMap keyboard() {
  KeySymbolMap map(8, 255);
  map.setKey(38, row('a', 'A'));
  map.setKey(200, row(0, 0));
  map.setKey(201, row(0, 0));
  return map;
}

TEST(KeySymbolMap, AppliesACoreChangeAsTheServerReadsIt) {
  struct Case {
    const char* what;
    int first;
    int width;
    std::vector<unsigned long> keysyms;
    bool applied;
    int keycode;
    KeySymbolMap::Symbols symbols;
  };
  // Four symbols make two pairs, for groups 0 and 1. Group 2 then repeats group 0, which row() has
  // already filled in, and group 3 repeats group 1.
  KeySymbolMap::Symbols twoGroups = row('f', 'F');
  twoGroups[1] = {kCyrillicEf, kCyrillicCapitalEf};
  twoGroups[3] = {kCyrillicEf, kCyrillicCapitalEf};
  // Six symbols make three pairs. The empty middle pair is kept as sent, the lone euro has no
  // capital and so serves Shift too, and group 3, which was not sent, falls back to group 0.
  KeySymbolMap::Symbols thirdGroup = row('e', 'E');
  thirdGroup[1] = {0, 0};
  thirdGroup[2] = {kEuro, kEuro};
  // How many codes a change covers follows from the symbols divided by the width: four symbols at
  // width 2 from code 200 reach 201. Two symbols at width 1 from code 255 would reach 256, past
  // the last code, so the whole change is refused and 255 stays empty too.
  const Case cases[] = {
      {"a typing tool binds a spare code, plain and shifted", 200, 2, {kUdiaeresis, kUdiaeresis}, true, 200,
       row(kUdiaeresis, kUdiaeresis)},
      {"a lone symbol with a capital: Shift gives the capital", 200, 1, {kUdiaeresis}, true, 200,
       row(kUdiaeresis, kCapitalUdiaeresis)},
      {"a lone capital: plain gives the small letter", 200, 2, {kCapitalUdiaeresis, 0}, true, 200,
       row(kUdiaeresis, kCapitalUdiaeresis)},
      {"a lone symbol without case: the same with Shift", 200, 4, {kTo, 0, 0, 0}, true, 200, row(kTo, kTo)},
      {"unbound again", 200, 1, {0}, true, 200, row(0, 0)},
      {"two groups; the missing ones repeat them", 38, 4, {'f', 'F', kCyrillicEf, kCyrillicCapitalEf}, true, 38,
       twoGroups},
      {"an empty group before a used one stays empty", 38, 6, {'e', 'E', 0, 0, kEuro, 0}, true, 38, thirdGroup},
      {"several codes at once: the last one", 200, 2, {kSsharp, 0, kKyo, kKyo}, true, 201, row(kKyo, kKyo)},
      {"refused: past the last code", 255, 1, {kSsharp, kSsharp}, false, 255, row(0, 0)},
      {"refused: before the first code", 7, 1, {kSsharp}, false, 38, row('a', 'A')},
      {"refused: no width", 200, 0, {}, false, 200, row(0, 0)},
      {"refused: symbols short of the width", 200, 2, {kSsharp}, false, 200, row(0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh map for each case, so that one change cannot show up in the next.
    KeySymbolMap map = keyboard();
    EXPECT_EQ(map.applyCoreChange(c.first, c.width, c.keysyms), c.applied);
    EXPECT_EQ(map.symbolsAt(c.keycode, true, 0).symbols, c.symbols);
    // Codes the change does not name keep their symbols.
    if (c.first != 38 || !c.applied) {
      // Skipped only when the case really changed code 38; a refused change must leave it alone as
      // well.
      EXPECT_EQ(map.symbolsAt(38, true, 0).symbols, row('a', 'A'));
    }
  }
}

TEST(KeySymbolMap, GivesEachKeyEventTheSymbolsOfItsMoment) {
  // A typing tool's stream for "ü東", in the server's order: bind, press, release, unbind.
  KeySymbolMap map = keyboard();
  // The events are compared only after the code has been bound and unbound again, so each one must
  // carry its own symbols instead of looking them up later.
  std::vector<KeySymbolsAt> events;
  std::uint32_t time = 5000;
  for (const unsigned long symbol : {kUdiaeresis, kTo}) {
    const std::vector<unsigned long> bound{symbol, symbol};
    ASSERT_TRUE(map.applyCoreChange(200, 2, bound));
    events.push_back(map.symbolsAt(200, true, time));
    events.push_back(map.symbolsAt(200, false, time));
    const std::vector<unsigned long> unbound{0};
    // A single zero at width 1 clears the code in all groups, so the next symbol starts from an
    // empty key.
    ASSERT_TRUE(map.applyCoreChange(200, 1, unbound));
    ++time;
  }
  // By now time is 5002 and code 200 is unbound, so its press has no symbol. Code 300 lies outside
  // the map and must give an empty answer rather than an error.
  events.push_back(map.symbolsAt(200, true, time));
  events.push_back(map.symbolsAt(300, true, time));
  struct Expected {
    int keycode;
    bool press;
    std::uint32_t timeMs;
    unsigned long symbol;
  };
  const Expected expected[] = {{200, true, 5000, kUdiaeresis}, {200, false, 5000, kUdiaeresis},
                               {200, true, 5001, kTo},         {200, false, 5001, kTo},
                               {200, true, 5002, 0},           {300, true, 5002, 0}};
  // Must stop the test on a mismatch, since the loop below indexes expected by the positions of
  // events.
  ASSERT_EQ(events.size(), std::size(expected));
  for (std::size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i));
    EXPECT_EQ(events[i].keycode, expected[i].keycode);
    EXPECT_EQ(events[i].press, expected[i].press);
    EXPECT_EQ(events[i].timeMs, expected[i].timeMs);
    // Each symbol was bound twice, plain and shifted, so both lookups must agree.
    EXPECT_EQ(events[i].symbol(0, false), expected[i].symbol);
    EXPECT_EQ(events[i].symbol(0, true), expected[i].symbol);
  }
}

}  // namespace
}  // namespace orvanel::platform::x11::key_symbol_map_test
