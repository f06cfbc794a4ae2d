// DesktopPermissions: the local permission checks answered by the desktop layer, so that
// the app and the engine never disagree about the same desktop. This desktop has no per-app
// microphone permission: it is always granted.
#pragma once

#include <memory>
#include <string>

#include "app/ports/neighbours.h"
#include "base/environment.h"
#include "platform/desktop/desktop.h"

namespace orvanel::app::shell {

class DesktopPermissions final : public PermissionsPort {
 public:
  explicit DesktopPermissions(std::unique_ptr<platform::Desktop> desktop) : desktop_(std::move(desktop)) {}
  bool microphone() override { return true; }
  bool accessibility() override { return desktop_->accessibilityTrusted(); }
  bool screenRecording() override { return desktop_->screenCaptureAllowed(); }

 private:
  std::unique_ptr<platform::Desktop> desktop_;
};

// The backend that ORVANEL_DESKTOP chooses. A value the desktop layer refuses is written to
// the app log once, as "desktop: " + its message, and the no-desktop backend is used.
std::unique_ptr<platform::Desktop> chooseDesktop(const Environment& environment,
                                                 const std::function<void(const std::string&)>& trace);

// Whether `path` is a regular file (links followed) that this user may execute.
bool isExecutableFile(const std::string& path);

}  // namespace orvanel::app::shell
