// DesktopPermissions: the local permission checks answered by the desktop layer, so that
// the app and the engine never disagree about the same desktop. This desktop has no per-app
// microphone permission: the microphone counts as allowed while the audio layer can hear
// one (a reachable sound server with an input), as its check says.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/ports/neighbours.h"
#include "base/environment.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/desktop_options.h"

namespace orvanel::app::shell {

class DesktopPermissions final : public ports::PermissionsPort {
 public:
  explicit DesktopPermissions(std::unique_ptr<platform::Desktop> desktop) : desktop_(std::move(desktop)) {}
  // Without a microphone check, the microphone counts as allowed.
  bool microphone() override { return microphoneCheck_ ? microphoneCheck_() : true; }
  // Sets the check behind microphone(); it runs on the caller's thread at each reading.
  void setMicrophoneCheck(std::function<bool()> check) { microphoneCheck_ = std::move(check); }
  bool accessibility() override { return desktop_->accessibilityTrusted(); }
  bool screenRecording() override { return desktop_->screenCaptureAllowed(); }

 private:
  std::unique_ptr<platform::Desktop> desktop_;
  std::function<bool()> microphoneCheck_;
};

// The backend that ORVANEL_DESKTOP chooses, the real one opened with `options`. A value the
// desktop layer refuses is written to the app log once, as "desktop: " + its message, and
// the no-desktop backend is used.
std::unique_ptr<platform::Desktop> chooseDesktop(const Environment& environment,
                                                 const platform::DesktopOptions& options,
                                                 const std::function<void(const std::string&)>& trace);

// Whether `path` is a regular file (links followed) that this user may execute.
bool isExecutableFile(const std::string& path);

}  // namespace orvanel::app::shell
