// The probe's `pill`, `cursor`, `escape`, `home` and `thinking` commands.
#pragma once

#include <string>
#include <vector>

#include "app/testing/probe/probe_setup.h"

namespace orvanel::app::probe {

// Runs `command` ("pill", "cursor", "escape", "home" or "thinking") with its words; returns the exit status.
int runPresenceCommand(const ProbeContext& context, const std::string& command,
                       const std::vector<std::string>& arguments);

}  // namespace orvanel::app::probe
