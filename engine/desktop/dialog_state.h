// The one sheet or dialog of an application's current window, described as an eight-key
// state with an identity token. Dialog actions choose, guard and verify by it: a changed
// token is the proof that a press took effect.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"
#include "platform/desktop/desktop.h"

namespace orvanel::engine {

struct DialogState {
  platform::RunningApplication application;
  // The dialog, or the window when no single dialog was found.
  platform::Element element;
  // {"app", "bundle_id", "pid", "role", "subrole", "title", "dialog", "token"}.
  Json state;
};

// True for an element whose "AXRole" is "AXSheet" or whose "AXSubrole" is "AXDialog" or
// "AXSystemDialog".
bool isDialogElement(platform::Desktop& desktop, const platform::Element& element);

// The application the selector names (applicationWindow) with its focused or main window:
// the window itself when it is a dialog, else the one dialog with a positive frame that a
// breadth-first search of at most 1500 elements finds, else the window. Nothing when the
// application or its window cannot be had. The token is the SHA-256 of
// "pid|identity|title|subrole" of the chosen element.
std::optional<DialogState> dialogState(platform::Desktop& desktop,
                                       const std::optional<std::string>& selector);

}  // namespace orvanel::engine
