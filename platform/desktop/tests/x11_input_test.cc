// The keyboard mapping that typing borrows comes back as it was, and the pure tables of the
// X11 input and clipboard.
#include "platform/desktop/x11/x11_input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "platform/desktop/key_chords.h"
#include "platform/desktop/x11/x11_clipboard.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace orvanel::platform::x11 {
namespace {

bool insideTestSession() { return std::getenv("ORVANEL_X11_SESSION") != nullptr; }

// The whole core keyboard mapping of the display.
std::vector<KeySym> mappingOf(Display* display) {
  int low = 0, high = 0, per = 0;
  XDisplayKeycodes(display, &low, &high);
  KeySym* raw = XGetKeyboardMapping(display, static_cast<::KeyCode>(low), high - low + 1, &per);
  std::vector<KeySym> all(raw, raw + static_cast<std::size_t>(high - low + 1) * static_cast<std::size_t>(per));
  XFree(raw);
  return all;
}

bool mapped(const std::vector<KeySym>& mapping, KeySym symbol) {
  return std::find(mapping.begin(), mapping.end(), symbol) != mapping.end();
}

TEST(X11KeyboardMapping, BorrowedKeycodesAreGivenBackAfterTypingAndAfterAFailure) {
  if (!insideTestSession()) GTEST_SKIP() << "runs inside tests/x11_session";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const std::vector<KeySym> before = mappingOf(display);
  const KeySym east = 0x01000000 | 0x6771;  // 東, on no layout here
  ASSERT_FALSE(mapped(before, east));

  std::unique_ptr<X11Input> input = X11Input::open(std::getenv("DISPLAY"));
  ASSERT_NE(input, nullptr);
  ASSERT_TRUE(input->type(u"\u6771\u4eac"));
  // Held while the receiver may still look the keys up...
  EXPECT_TRUE(mapped(mappingOf(display), east));
  input->restoreBindings(60'000'000'000);
  EXPECT_TRUE(mapped(mappingOf(display), east));
  // ...and given back once typing rests.
  input->restoreBindings(0);
  EXPECT_EQ(mappingOf(display), before);

  // A text that fails midway (a control character no key types) keeps what it borrowed
  // only until the input closes.
  EXPECT_FALSE(input->type(u"\u6771\u0001x"));
  EXPECT_TRUE(mapped(mappingOf(display), east));
  input.reset();
  EXPECT_EQ(mappingOf(display), before);
  XCloseDisplay(display);
}

TEST(X11InputTables, KeysCodePointsButtonsAndWheels) {
  // Every key the chord reader names has a key symbol; command and control are Control,
  // option is Alt; right-hand modifiers are the right-hand keys.
  for (const char* name : {"a", "z", "return", "tab", "space", "backspace", "escape", "left", "up", "/", "`"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(keyCodeForName(name).has_value());
    EXPECT_TRUE(keySymbolForKeyCode(*keyCodeForName(name)).has_value());
  }
  EXPECT_EQ(keySymbolForKeyCode(*keyCodeForName("z")), XK_z);
  EXPECT_EQ(keySymbolForKeyCode(55), XK_Control_L);
  EXPECT_EQ(keySymbolForKeyCode(54), XK_Control_R);
  EXPECT_EQ(keySymbolForKeyCode(58), XK_Alt_L);
  EXPECT_EQ(keySymbolForKeyCode(61), XK_Alt_R);
  EXPECT_EQ(keySymbolForKeyCode(60), XK_Shift_R);
  EXPECT_EQ(keySymbolForKeyCode(10), std::nullopt);

  struct CodePoint {
    char32_t codePoint;
    std::optional<unsigned long> symbol;
  };
  const CodePoint points[] = {
      {U'a', XK_a},           {U'\\', XK_backslash}, {U'ü', XK_udiaeresis}, {U'\n', XK_Return},
      {U'\t', XK_Tab},        {U'€', 0x010020ac},    {0x1f600, 0x0101f600}, {0x01, std::nullopt},
      {0x7f, std::nullopt},   {0x85, std::nullopt},  {0xd800, std::nullopt}, {0xfffe, std::nullopt},
      {0x110000, std::nullopt},
  };
  for (const CodePoint& c : points) {
    SCOPED_TRACE(static_cast<unsigned long>(c.codePoint));
    EXPECT_EQ(keySymbolForCodePoint(c.codePoint), c.symbol);
  }

  EXPECT_EQ(xButtonFor(kLeftButton), 1u);
  EXPECT_EQ(xButtonFor(kRightButton), 3u);
  EXPECT_EQ(xButtonFor(kCenterButton), 2u);
  EXPECT_EQ(xButtonFor(3), std::nullopt);

  struct Wheel {
    std::vector<std::int32_t> wheels;
    std::vector<std::pair<unsigned, int>> clicks;
  };
  const Wheel wheels[] = {
      {{40}, {{4, 1}}},
      {{-120}, {{5, 3}}},
      {{1}, {{4, 1}}},          // a small value still scrolls
      {{0, 80}, {{6, 2}}},      // positive horizontal: left
      {{-59, -61}, {{5, 1}, {7, 2}}},
      {{0, 0, 30}, {}},         // no third axis on X
  };
  for (const Wheel& w : wheels) {
    std::vector<std::pair<unsigned, int>> got;
    for (const WheelClicks& clicks : wheelClicksFor(w.wheels)) got.emplace_back(clicks.button, clicks.count);
    EXPECT_EQ(got, w.clicks);
  }
}

TEST(X11ClipboardTables, TargetsAndPasteboardTypes) {
  struct Case {
    std::string target;
    std::optional<std::string> type;
  };
  const Case cases[] = {
      {"UTF8_STRING", "public.utf8-plain-text"}, {"text/plain;charset=utf-8", "public.utf8-plain-text"},
      {"STRING", "public.utf8-plain-text"},      {"text/html", "public.html"},
      {"image/png", "public.png"},               {"text/uri-list", "public.file-url"},
      {"TARGETS", std::nullopt},                 {"TIMESTAMP", std::nullopt},
      {"SAVE_TARGETS", std::nullopt},            {"COMPOUND_TEXT", std::nullopt},
      {"application/x-orvanel", "application/x-orvanel"},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(pasteboardTypeForTarget(c.target), c.type);
  }
  EXPECT_EQ(targetsForPasteboardType("public.utf8-plain-text").front(), "UTF8_STRING");
  EXPECT_EQ(targetsForPasteboardType("public.png"), (std::vector<std::string>{"image/png"}));
  EXPECT_EQ(targetsForPasteboardType("application/x-orvanel"), (std::vector<std::string>{"application/x-orvanel"}));
}

}  // namespace
}  // namespace orvanel::platform::x11
