// The probe's `gestures` command: the right-key gestures on the process's input listener.
#pragma once

#include <string>
#include <vector>

#include "app/testing/probe/probe_setup.h"

namespace orvanel::app::probe {

// `gestures [--listen SECONDS] [--no-undo]`: makes a RightCommandTap with every callback
// set (no undo with --no-undo), starts it with prompt false and runs the loop for SECONDS
// (default 10): virtual time on a simulated desktop, real time otherwise. Prints one JSON line
// per report ("tap", "undo_tap", "double_tap", "teach_tap", "draw_start", "draw",
// "draw_end", "draw_cancelled") with its time "t" in seconds; opens no GTK display; trace
// lines go to the app log. Returns the exit status.
int runGesturesCommand(const ProbeContext& context, const std::vector<std::string>& arguments);

}  // namespace orvanel::app::probe
