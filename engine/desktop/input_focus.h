// The input focus and the application a request names: the focused editable field of the
// frontmost application as one value, its identity text, the expected-application guard,
// the application-selector rule, and "focus_input", which brings a cached editor target
// into exact keyboard focus. Typing, pasting, window operations and the reliability
// features call these directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "engine/core/operation_context.h"
#include "platform/desktop/desktop.h"

namespace orvanel::engine {

// The frontmost application's focused editable element and focused window at one moment.
struct InputFocus {
  platform::ProcessId pid = 0;
  platform::Element application;
  platform::Element element;  // role "AXTextField" or "AXTextArea", not disabled
  platform::Element window;
};

// The current input focus, or nothing when there is no frontmost application, its focused
// element or window cannot be read as elements, the element is not a text field or area,
// or its "AXEnabled" is false (a missing "AXEnabled" counts as enabled).
std::optional<InputFocus> inputFocus(platform::Desktop& desktop);

// "pid:window:element" with the identities of the current focus's window and element as
// unsigned decimal numbers; nothing when inputFocus gives nothing.
std::optional<std::string> inputFocusIdentity(platform::Desktop& desktop);

// True when a fresh inputFocus exists with the captured process id, element and window
// (compared by identity; the application element is never compared).
bool sameInputFocus(platform::Desktop& desktop, const InputFocus& captured);

// The "expect_app" guard: nothing when the request has no "expect_app" text or the
// frontmost application's name contains it (both case-folded and composed); else the
// "frontmost_mismatch" failure "expected <text>, found <name>". A desktop that cannot be
// had answers its own failure.
std::optional<Json> requireExpectedApp(OperationContext& context, const Json& request);

struct ApplicationWindow {
  platform::RunningApplication application;
  platform::Element window;
};

// The one running application a selector names (the frontmost one for none or blanks; else
// matchingApplications of its search key must give exactly one) with its focused window,
// else its main window; nothing otherwise. Reads everything afresh.
std::optional<ApplicationWindow> applicationWindow(platform::Desktop& desktop,
                                                   const std::optional<std::string>& selector);

// "focus_input".
Json focusInput(OperationContext& context, const Json& request);

}  // namespace orvanel::engine
