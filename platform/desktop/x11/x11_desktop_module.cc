// Finding the X11 desktop module at first use.
#include "platform/desktop/x11/x11_desktop_module.h"

#include "platform/modules/program_module.h"

namespace orvanel::platform {
namespace {

Result<const X11DesktopModule*> loadX11DesktopModule() {
  Result<void*> entry = programModuleEntry("liborvanel_x11_desktop.so",
                                           "orvanel_x11_desktop_module", "the X11 desktop module");
  if (!entry) return Error{entry.error()};
  using Entry = const X11DesktopModule* (*)();
  return reinterpret_cast<Entry>(entry.value())();
}

}  // namespace

Result<const X11DesktopModule*> x11DesktopModule() {
  static const Result<const X11DesktopModule*> loaded = loadX11DesktopModule();
  return loaded;
}

}  // namespace orvanel::platform
