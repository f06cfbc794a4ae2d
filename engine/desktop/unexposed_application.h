// Applications that show windows but have no element on the accessibility bus (an X client
// drawn without a toolkit's accessibility: xeyes, a plain Xlib window): nothing of them can
// be observed or acted on, and target collection says so instead of answering as if they
// were not running, or had nothing in them. The window list (the X server's, through the
// window manager) is what still shows them.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"
#include "platform/desktop/desktop.h"

namespace orvanel::engine {

// The failure "app_controls_unavailable" ("this application exposes no accessibility (it
// has N windows)") for the process `pid` when its application element is not on the
// accessibility bus while the window list shows windows of it, followed by the desktop's
// advice for it (emptyApplicationAdvice) when it has one; nothing otherwise. Reads the
// accessibility and screens facets.
std::optional<Json> unexposedApplication(platform::Desktop& desktop, platform::ProcessId pid);

// The answer for an application selector that no running application matches: the same
// failure when windows of the window list bear a matching application name (matched as
// running applications are: the exact search key, else a part of it), else "app_not_found"
// ("no running application matches " and the selector).
Json unmatchedApplication(platform::Desktop& desktop, const std::string& trimmedSelector);

}  // namespace orvanel::engine
