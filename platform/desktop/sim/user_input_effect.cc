// Strict reading of the "user" effect: exactly one form, every key known, every value typed.
#include "platform/desktop/sim/user_input_effect.h"

#include <array>
#include <string_view>

#include "base/unicode_text.h"
#include "platform/desktop/key_chords.h"

namespace orvanel::platform::sim {
namespace {

// The number of names is part of the type. The text of the error for an unknown key repeats these
// names by hand, so a name added here has to be added there too.
constexpr std::array<std::string_view, 7> kModifierNames = {
    "right_cmd", "right_option", "cmd", "option", "shift", "control", "fn"};

// Counts UTF-16 units, not bytes: a letter such as "é" is one unit and can pass, while a character
// outside the basic plane takes two and fails. The name must also have a key code, so a lone
// character that the key table lacks is refused.
bool isOneCharacterKey(const std::string& key) {
  return utf16Units(key).size() == 1 && keyCodeForName(key).has_value();
}

Error problem(const std::string& place, const std::string& text) {
  return Error{place + " " + text};
}

// Reads x and y from an object that may also hold the keys in `allowed`. Unknown keys are looked
// for first, so {"x": 1, "z": 2} is told about z before the missing y.
Result<Point> readPlace(const Json& value, const std::string& place,
                        std::initializer_list<std::string_view> allowed) {
  for (const auto& [key, member] : value.items()) {
    bool known = false;
    for (std::string_view name : allowed) known = known || name == key;
    if (!known) return problem(place + "." + key, "is not a known key");
  }
  Point point;
  for (const char* key : {"x", "y"}) {
    const auto it = value.find(key);
    if (it == value.end()) return problem(place + "." + key, "is required");
    if (!it->is_number()) return problem(place + "." + key, "must be a number");
    (key[0] == 'x' ? point.x : point.y) = it->get<double>();
  }
  return point;
}

}  // namespace

Result<UserInputEffect> readUserInputEffect(const Json& value, const std::string& place) {
  if (!value.is_object()) return problem(place, "must be an object");
  UserInputEffect effect;
  // The forms are tried in a fixed order, and the first one found words the error. With both
  // key_down and key_up present, `down` is true and the size check answers "must hold only
  // key_down".
  if (value.contains("key_down") || value.contains("key_up")) {
    const bool down = value.contains("key_down");
    const std::string name = down ? "key_down" : "key_up";
    if (value.size() != 1) return problem(place, "must hold only " + name);
    const Json& key = value[name];
    const std::string at = place + "." + name;
    if (!key.is_string()) return problem(at, "must be a text");
    effect.key = key.get<std::string>();
    bool known = isOneCharacterKey(effect.key);
    for (std::string_view modifier : kModifierNames) known = known || modifier == effect.key;
    if (!known) {
      return problem(at,
                     "must be right_cmd, right_option, cmd, option, shift, control, fn or a "
                     "one-character key");
    }
    effect.kind = down ? UserInputEffect::Kind::kKeyDown : UserInputEffect::Kind::kKeyUp;
    return effect;
  }
  if (value.contains("button_down") || value.contains("button_up")) {
    const bool down = value.contains("button_down");
    const std::string name = down ? "button_down" : "button_up";
    // A button's point lies beside its name in the same object, so this call also refuses foreign
    // keys. With both button_down and button_up, only button_down is allowed and the error names
    // button_up. A missing x or y is reported before a bad button value.
    Result<Point> location = readPlace(value, place, {name, "x", "y"});
    // The error is wrapped anew because a Result of a Point is not a Result of an effect; its text
    // already holds the full place.
    if (!location.ok()) return Error{location.error()};
    const Json& button = value[name];
    const std::string at = place + "." + name;
    if (!button.is_string()) return problem(at, "must be a text");
    const std::string text = button.get<std::string>();
    if (text == "left") {
      effect.button = UserInputEffect::Button::kLeft;
    } else if (text == "right") {
      effect.button = UserInputEffect::Button::kRight;
    } else if (text == "other") {
      effect.button = UserInputEffect::Button::kOther;
    } else {
      return problem(at, "must be \"left\", \"right\" or \"other\"");
    }
    effect.kind = down ? UserInputEffect::Kind::kButtonDown : UserInputEffect::Kind::kButtonUp;
    effect.location = location.value();
    return effect;
  }
  if (value.contains("move")) {
    if (value.size() != 1) return problem(place, "must hold only move");
    const Json& move = value["move"];
    if (!move.is_object()) return problem(place + ".move", "must be an object");
    // Unlike a button's, this point lies one level down, so the place grows to "<place>.move" and
    // a missing x reads "<place>.move.x is required".
    Result<Point> location = readPlace(move, place + ".move", {"x", "y"});
    if (!location.ok()) return Error{location.error()};
    effect.kind = UserInputEffect::Kind::kMove;
    effect.location = location.value();
    return effect;
  }
  if (value.contains("scroll")) {
    if (value.size() != 1) return problem(place, "must hold only scroll");
    // A number written with a fraction, even 3.0, is not an integer here and is refused rather
    // than rounded.
    if (!value["scroll"].is_number_integer())
      return problem(place + ".scroll", "must be an integer");
    effect.kind = UserInputEffect::Kind::kScroll;
    effect.scroll = value["scroll"].get<std::int64_t>();
    return effect;
  }
  if (value.contains("tap_disabled")) {
    if (value.size() != 1) return problem(place, "must hold only tap_disabled");
    // The type is tested first because get<bool> must not run on another type. False is refused as
    // well: the effect carries only its kind and has no field to hold it.
    if (!value["tap_disabled"].is_boolean() || !value["tap_disabled"].get<bool>()) {
      return problem(place + ".tap_disabled", "must be true");
    }
    effect.kind = UserInputEffect::Kind::kTapDisabled;
    return effect;
  }
  // The emptiness check must come before the last line, which reads the key of the first member.
  // Of several unknown keys only that first one is named.
  if (value.empty()) return problem(place, "must hold one action");
  return problem(place + "." + value.begin().key(), "is not a known user action");
}

}  // namespace orvanel::platform::sim
