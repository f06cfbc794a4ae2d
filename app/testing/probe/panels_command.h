// The probe's `notch`, `theme`, `notice` and `loader` commands.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/presence/notice_panel.h"
#include "app/testing/probe/presence_steps.h"
#include "app/testing/probe/probe_setup.h"
#include "base/json.h"

namespace orvanel::app::probe {

// Runs `command` ("notch", "theme", "notice" or "loader") with its words; returns the exit
// status.
int runPanelsCommand(const ProbeContext& context, const std::string& command,
                     const std::vector<std::string>& arguments);

// Runs the notice's steps on `panel`, whose clock is the driver's loop's.
int runNoticeSteps(const std::vector<Json>& steps, PresenceDriver& driver, presence::Panel& panel);

// `notice` with its real window on the display; 1 with "cannot open display" when there is
// none.
int runNoticeWindows(const std::vector<Json>& steps);

}  // namespace orvanel::app::probe
