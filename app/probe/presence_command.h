// The probe's `pill`, `cursor` and `escape` commands.
#pragma once

#include <string>
#include <vector>

#include "app/probe/probe_setup.h"

namespace orvanel::app::probe {

// Runs `command` ("pill", "cursor" or "escape") with its words; returns the exit status.
int runPresenceCommand(const ProbeContext& context, const std::string& command,
                       const std::vector<std::string>& arguments);

}  // namespace orvanel::app::probe
