// The interactive app's run: the delegate with its neighbours on the GLib loop until the
// application terminates.
#pragma once

#include <string>
#include <vector>

namespace orvanel::app::programs {

// Runs the app mode for the process's own command line; returns the exit status. Quit,
// SIGTERM and SIGINT end the run through the delegate's termination, with status 0. Without
// a display it writes why on standard error ("OrvanelCorvantis: no display: …") and returns
// 1 before it makes or opens anything.
int runApplication(const std::vector<std::string>& arguments);

}  // namespace orvanel::app::programs
