// The --snapshot mode on GTK: renders one page to a PNG file and ends the process.
#pragma once

#include <optional>
#include <string>

namespace orvanel::app::gtk {

// Never returns: the process ends with status 0 after "Snapshot: <path>", or 1 with one line
// on standard error.
[[noreturn]] void runSnapshot(const std::string& page, const std::string& output,
                              const std::optional<std::string>& section);

// The bundle folder of the running program (/proc/self/exe), as the app finds it.
std::string runningBundle();

}  // namespace orvanel::app::gtk
