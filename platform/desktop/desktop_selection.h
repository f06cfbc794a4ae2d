// Chooses the desktop backend of a process from its environment.
#pragma once

#include <memory>

#include "base/environment.h"
#include "base/result.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/desktop_options.h"

namespace orvanel::platform {

// ORVANEL_DESKTOP unset, empty or "none": the no-desktop backend. "sim:" followed by an
// absolute path: the simulated desktop loaded from that scene, with its event log at
// ORVANEL_DESKTOP_LOG when that holds an absolute path. Any other value, a relative path,
// a scene that cannot be read or fails validation, or a relative log path is an error whose
// message names the variable or the file and the problem; there is no fallback. The real
// desktop is opened with `options`, the folders its opener resolved.
Result<std::unique_ptr<Desktop>> desktopFromEnvironment(const Environment& environment,
                                                        const DesktopOptions& options);

}  // namespace orvanel::platform
