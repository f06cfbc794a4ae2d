// DesktopSource: the engine's one desktop backend, either given or chosen lazily from the
// engine's environment (ORVANEL_DESKTOP), so that operations that never touch the desktop
// never load a scene.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/environment.h"
#include "base/result.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/desktop_options.h"

namespace orvanel::engine {

class DesktopSource {
 public:
  // Chooses from `environment` at the first call and opens the real desktop with `options`;
  // the environment must outlive this.
  DesktopSource(const Environment& environment, platform::DesktopOptions options)
      : environment_(&environment), options_(std::move(options)) {}
  // Uses the given desktop; it must outlive this.
  explicit DesktopSource(platform::Desktop& desktop) : desktop_(&desktop) {}
  // Closes the desktop it chose (close()).
  ~DesktopSource();
  DesktopSource(const DesktopSource&) = delete;
  DesktopSource& operator=(const DesktopSource&) = delete;

  // The desktop backend, created at the first call. Fails with the configuration problem
  // when the environment names no valid backend; the answer is the same at every later
  // call.
  Result<platform::Desktop*> desktop();
  // The desktop backend when desktop() has made or been given one, else nullptr; never
  // chooses one itself.
  platform::Desktop* chosen() const { return desktop_; }
  // Puts back what the desktop this source chose changed for its use (Desktop::close);
  // a desktop it was given is its owner's to close, and none chosen yet is none to close.
  // Any thread may call it, also while the desktop is in use.
  void close();

 private:
  const Environment* environment_ = nullptr;
  platform::DesktopOptions options_;
  std::unique_ptr<platform::Desktop> owned_;
  platform::Desktop* desktop_ = nullptr;
  std::optional<std::string> error_;
};

}  // namespace orvanel::engine
