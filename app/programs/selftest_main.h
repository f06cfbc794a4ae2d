// The app's self-test mode: builds the harness with the app's own configuration, log and
// action-service client, runs it on the GLib loop and returns its exit status.
#pragma once

#include <optional>
#include <string>

namespace orvanel::app::programs {

// Runs the self-test with the utterances in `folder` and the chain `only` picks. Registers
// nothing on the session bus; initialises GTK only when a display is reachable.
int runSelfTest(const std::string& folder, const std::optional<std::string>& only);

}  // namespace orvanel::app::programs
