// The probe's screen and pointing context commands: note, ax-walk, ocr, screen, pointing.
#pragma once

#include <string>
#include <vector>

#include "app/testing/probe/probe_setup.h"
#include "platform/geometry/geometry.h"

namespace orvanel::app::probe {

// Runs one of the commands named above (given with its arguments); returns the exit status.
int runContextCommand(const ProbeContext& context, const std::string& command,
                      const std::vector<std::string>& arguments);

// Shows the stroke overlay on $DISPLAY with the stroke through `points` (global top-left
// points), holds it `seconds`, hides it; returns the exit status.
int runOverlayCommand(const std::vector<platform::Point>& points, double seconds);

}  // namespace orvanel::app::probe
