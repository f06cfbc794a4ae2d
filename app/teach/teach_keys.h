// How a demonstration's key presses are read: a typed character joins the typing burst,
// delete shortens it, and every other key or chord becomes a "key" event named like
// "ctrl+shift+tab", "cmd+s" or "return".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop/input_events.h"

namespace orvanel::app {

// The name of a key that is recorded by name and never types (return, enter, tab, escape,
// the arrows, page up and page down, home, end, insert, forward delete, F1 to F24, the
// keypad's clear, print screen, scroll lock, pause, menu), or nothing.
std::optional<std::string> teachNamedKey(platform::KeyCode code);
// The name of a key that types its character when pressed alone but is named in a chord
// (space, the keypad's digits and operators: "keypad 1", "keypad +"), or nothing.
std::optional<std::string> teachChordOnlyName(platform::KeyCode code);

// The "keys" of a chord: the modifiers held, in the order ctrl, option, shift, cmd, then
// the key's name, joined by "+".
std::string teachChordKeys(std::string_view name, platform::EventFlags flags);

// What one key-down does to the recording.
struct TeachKeyAction {
  enum class Kind {
    kShorten,  // remove the last character of the open burst
    kType,     // append `text` to the burst (opening one when none is open)
    kChord,    // flush the burst (except after delete), then write a "key" event of `keys`
  };
  Kind kind = Kind::kChord;
  std::string keys;
  // kChord only: whether the open burst is flushed first (delete leaves an empty one open).
  bool flushesTyping = true;
};

// The rules in order: delete (key code 51) shortens a burst with text, else it is the chord
// "delete"; a key with text of a printable character, no command or control held and no
// name types; every other key is a chord named by teachNamedKey or teachChordOnlyName, or
// "key N" without text, or its text lower-cased. `text` is the key's text as UTF-16 units.
TeachKeyAction teachKeyAction(platform::KeyCode code, platform::EventFlags flags,
                              std::u16string_view text, bool burstHasText);

// Removes the last user-perceived character (grapheme cluster) of the text.
void removeLastCharacter(std::string& text);

}  // namespace orvanel::app
