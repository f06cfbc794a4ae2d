// The probe's web-surface commands: the work records of one day and the settings and work
// windows' logic on virtual time, over recording windows and web views.
#pragma once

#include <string>
#include <vector>

#include "app/testing/probe/probe_setup.h"

namespace orvanel::app::probe {

// work-day SECONDS FILE
int runWorkDayCommand(const std::vector<std::string>& arguments);
// surface-data home [--skills JSON] [--thumbnails JSON] [--running JSON] | thread ID | skills [ROOT]
int runSurfaceDataCommand(const ProbeContext& context, const std::vector<std::string>& arguments);
// surface PAGE [options] STEP…
int runSurfaceCommand(const ProbeContext& context, const std::vector<std::string>& arguments);

}  // namespace orvanel::app::probe
