// The demonstration's key rules.
#include "app/teach/teach_keys.h"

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
