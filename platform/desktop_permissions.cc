// Chooses the backend for a desktop selection.
#include "platform/desktop_permissions.h"

#include "platform/none/no_desktop_permissions.h"

namespace orvanel::platform {

std::unique_ptr<DesktopPermissions> desktopPermissionsFor(std::string_view /*desktop*/) {
  return std::make_unique<NoDesktopPermissions>();
}

}  // namespace orvanel::platform
