// DesktopSource: the engine's one desktop backend, either given or chosen lazily from the
// engine's environment (ORVANEL_DESKTOP), so that operations that never touch the desktop
// never load a scene.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/environment.h"
#include "base/result.h"
#include "platform/desktop/desktop.h"

namespace orvanel::engine {

class DesktopSource {
 public:
  // Chooses from `environment` at the first call; the environment must outlive this.
  explicit DesktopSource(const Environment& environment) : environment_(&environment) {}
  // Uses the given desktop; it must outlive this.
  explicit DesktopSource(platform::Desktop& desktop) : desktop_(&desktop) {}
  DesktopSource(const DesktopSource&) = delete;
  DesktopSource& operator=(const DesktopSource&) = delete;

  // The desktop backend, created at the first call. Fails with the configuration problem
  // when the environment names no valid backend; the answer is the same at every later
  // call.
  Result<platform::Desktop*> desktop();
  // The desktop backend when desktop() has made or been given one, else nullptr; never
  // chooses one itself.
  platform::Desktop* chosen() const { return desktop_; }

 private:
  const Environment* environment_ = nullptr;
  std::unique_ptr<platform::Desktop> owned_;
  platform::Desktop* desktop_ = nullptr;
  std::optional<std::string> error_;
};

}  // namespace orvanel::engine
