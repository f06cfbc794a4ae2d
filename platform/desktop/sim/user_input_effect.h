// The simulated desktop's "user" effect: one thing a person does with the keyboard or the
// mouse (a key going down or up, a button going down or up, a move, a scroll, or the input
// listener being switched off by the system). It stands for the person, not for anything
// posted: the simulated desktop itself accepts it and does nothing with it; the app's
// simulated input listener delivers it.
#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "platform/geometry/geometry.h"

namespace orvanel::platform::sim {

struct UserInputEffect {
  enum class Kind { kKeyDown, kKeyUp, kButtonDown, kButtonUp, kMove, kScroll, kTapDisabled };
  enum class Button { kLeft, kRight, kOther };
  Kind kind = Kind::kKeyDown;
  // kKeyDown, kKeyUp: "right_cmd", "right_option", "cmd", "option", "shift", "control", "fn"
  // or a one-character key name of the chord grammar ("a", "/").
  std::string key;
  Button button = Button::kLeft;
  // kButtonDown, kButtonUp, kMove: global points (origin at the main display's top left).
  Point location;
  std::int64_t scroll = 0;
};

// Reads the value of a "user" effect. On failure the error reads "<place>.<key> <problem>"
// or "<place> <problem>", as the scene loader words every problem.
Result<UserInputEffect> readUserInputEffect(const Json& value, const std::string& place);

}  // namespace orvanel::platform::sim
