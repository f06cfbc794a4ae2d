// The probe's screen and pointing context commands: note, ax-walk, ocr, screen, pointing.
#pragma once

#include <string>
#include <vector>

#include "app/probe/probe_setup.h"

namespace orvanel::app::probe {

// Runs one of the commands named above (given with its arguments); returns the exit status.
int runContextCommand(const ProbeContext& context, const std::string& command,
                      const std::vector<std::string>& arguments);

}  // namespace orvanel::app::probe
