// The X11 desktop module: the real desktop backend (Xlib, XRandR, XTest, AT-SPI 2 over
// D-Bus, GIO) and the dozens of libraries it pulls in are loaded when a process first
// chooses that backend, so commands that never touch the desktop don't map them.
#pragma once

#include <memory>
#include <string>

#include "base/environment.h"
#include "base/result.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/desktop_options.h"

namespace orvanel::platform {

// What the module offers.
struct X11DesktopModule {
  // X11Desktop::open: the desktop of `displayName`, or the error naming the display.
  Result<std::unique_ptr<Desktop>> (*open)(const std::string& displayName, const Environment& environment,
                                           const DesktopOptions& options);
};

// The module "liborvanel_x11_desktop.so" beside the running program (program_module.h),
// loaded at the first call and kept until the process ends; every later call gets the
// same answer. The error, a sentence, says why it could not be loaded.
Result<const X11DesktopModule*> x11DesktopModule();

}  // namespace orvanel::platform

// The module's one exported symbol.
extern "C" const orvanel::platform::X11DesktopModule* orvanel_x11_desktop_module();
