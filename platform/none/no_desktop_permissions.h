// The permissions of the `none` desktop: there is no desktop, so nothing is permitted.
#pragma once

#include "platform/desktop_permissions.h"

namespace orvanel::platform {

class NoDesktopPermissions final : public DesktopPermissions {
 public:
  bool accessibilityTrusted() const override { return false; }
  bool screenCaptureAllowed() const override { return false; }
};

}  // namespace orvanel::platform
