// The engine's one desktop backend, chosen lazily from the process environment.
#include "base/environment.h"
#include "engine/core/native_engine.h"
#include "platform/desktop/desktop_selection.h"

namespace orvanel::engine {

Result<platform::Desktop*> NativeEngine::desktop() {
  if (desktop_ == nullptr && !desktopError_) {
    Result<std::unique_ptr<platform::Desktop>> chosen =
        platform::desktopFromEnvironment(currentEnvironment());
    if (chosen.ok()) {
      ownedDesktop_ = std::move(chosen).value();
      desktop_ = ownedDesktop_.get();
    } else {
      desktopError_ = chosen.error();
    }
  }
  if (desktopError_) return Error{*desktopError_};
  return desktop_;
}

}  // namespace orvanel::engine
