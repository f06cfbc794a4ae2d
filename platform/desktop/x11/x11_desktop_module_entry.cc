// The entry point of the X11 desktop module.
#include "platform/desktop/x11/x11_desktop.h"
#include "platform/desktop/x11/x11_desktop_module.h"

namespace {

orvanel::Result<std::unique_ptr<orvanel::platform::Desktop>> openX11Desktop(
    const std::string& displayName, const orvanel::Environment& environment,
    const orvanel::platform::DesktopOptions& options) {
  orvanel::Result<std::unique_ptr<orvanel::platform::x11::X11Desktop>> desktop =
      orvanel::platform::x11::X11Desktop::open(displayName, environment, options);
  if (!desktop.ok()) return orvanel::Error{desktop.error()};
  return std::unique_ptr<orvanel::platform::Desktop>(std::move(desktop).value());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const orvanel::platform::X11DesktopModule*
orvanel_x11_desktop_module() {
  static const orvanel::platform::X11DesktopModule module{&openX11Desktop};
  return &module;
}
