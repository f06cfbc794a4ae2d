// The demonstration's key rules.
#include "app/teach/teach_keys.h"

#include <iterator>

#include "base/unicode_text.h"

namespace orvanel::app {

using platform::EventFlags;
using platform::KeyCode;

std::optional<std::string> teachNamedKey(KeyCode code) {
  switch (code) {
    case 36: return "return";
    case 76: return "enter";
    case 48: return "tab";
    case 53: return "escape";
    case 123: return "left";
    case 124: return "right";
    case 125: return "down";
    case 126: return "up";
    case 116: return "page up";
    case 121: return "page down";
    case 115: return "home";
    case 119: return "end";
    case 114: return "insert";
    case 117: return "forward delete";
    case 71: return "keypad clear";
    case platform::kKeyCodePrintScreen: return "print screen";
    case platform::kKeyCodeScrollLock: return "scroll lock";
    case platform::kKeyCodePause: return "pause";
    case platform::kKeyCodeMenu: return "menu";
    default: break;
  }
  // F1 to F20 by their virtual key codes, then F21 to F24 above them.
  constexpr KeyCode kFunctionKeys[] = {122, 120, 99,  118, 96,  97, 98, 100, 101, 109,
                                       103, 111, 105, 107, 113, 106, 64, 79,  80,  90,
                                       platform::kKeyCodeF21, platform::kKeyCodeF22,
                                       platform::kKeyCodeF23, platform::kKeyCodeF24};
  for (std::size_t i = 0; i < std::size(kFunctionKeys); ++i) {
    if (kFunctionKeys[i] == code) return "f" + std::to_string(i + 1);
  }
  return std::nullopt;
}

std::optional<std::string> teachChordOnlyName(KeyCode code) {
  switch (code) {
    case 49: return "space";
    case 82: return "keypad 0";
    case 83: return "keypad 1";
    case 84: return "keypad 2";
    case 85: return "keypad 3";
    case 86: return "keypad 4";
    case 87: return "keypad 5";
    case 88: return "keypad 6";
    case 89: return "keypad 7";
    case 91: return "keypad 8";
    case 92: return "keypad 9";
    case 65: return "keypad .";
    case 67: return "keypad *";
    case 69: return "keypad +";
    case 75: return "keypad /";
    case 78: return "keypad -";
    case 81: return "keypad =";
    default: return std::nullopt;
  }
}

std::string teachChordKeys(std::string_view name, EventFlags flags) {
  std::string keys;
  const std::pair<EventFlags, const char*> modifiers[] = {
      {platform::kEventFlagControl, "ctrl"},
      {platform::kEventFlagOption, "option"},
      {platform::kEventFlagShift, "shift"},
      {platform::kEventFlagCommand, "cmd"},
  };
  for (const auto& [flag, modifier] : modifiers) {
    if ((flags & flag) != 0) keys += std::string(modifier) + "+";
  }
  return keys + std::string(name);
}

TeachKeyAction teachKeyAction(KeyCode code, EventFlags flags, std::u16string_view text,
                              bool burstHasText) {
  constexpr KeyCode kDelete = 51;
  if (code == kDelete) {
    if (burstHasText) return TeachKeyAction{TeachKeyAction::Kind::kShorten, "", false};
    return TeachKeyAction{TeachKeyAction::Kind::kChord, teachChordKeys("delete", flags), false};
  }
  const bool commandOrControl =
      (flags & (platform::kEventFlagCommand | platform::kEventFlagControl)) != 0;
  bool printable = false;
  for (const char16_t unit : text) printable = printable || unit > 31;
  const std::optional<std::string> named = teachNamedKey(code);
  if (!commandOrControl && !named && printable) {
    return TeachKeyAction{TeachKeyAction::Kind::kType, "", false};
  }
  std::string name;
  if (named) {
    name = *named;
  } else if (const std::optional<std::string> chordName = teachChordOnlyName(code)) {
    name = *chordName;
  } else if (text.empty()) {
    name = "key " + std::to_string(code);
  } else {
    name = lowercased(utf8FromUnits(text));
  }
  return TeachKeyAction{TeachKeyAction::Kind::kChord, teachChordKeys(name, flags), true};
}

void removeLastCharacter(std::string& text) {
  const std::vector<std::string_view> clusters = graphemeClusters(text);
  if (clusters.empty()) return;
  text.resize(static_cast<std::size_t>(clusters.back().data() - text.data()));
}

}  // namespace orvanel::app
