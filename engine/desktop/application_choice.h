// The application an observation names with its "app" key, or the frontmost one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/desktop/desktop.h"

namespace orvanel::engine {

struct ApplicationChoice {
  std::optional<platform::RunningApplication> application;
  Json failure;  // the failure envelope when there is no application
};

// With "app" as text: the one running application matchingApplications selects for its
// search key, else "app_not_found" or "app_ambiguous" ("exactly one app must match").
// Otherwise the fresh frontmost application, else "frontmost_unavailable" with
// `noFrontmostMessage`.
ApplicationChoice chooseApplication(platform::Desktop& desktop, const Json& request,
                                    const std::string& noFrontmostMessage);

}  // namespace orvanel::engine
