// The lazy choice of the desktop backend.
#include "engine/core/desktop_source.h"

#include "platform/desktop/desktop_selection.h"

namespace orvanel::engine {

Result<platform::Desktop*> DesktopSource::desktop() {
  // A given desktop skips this, so the null environment_ of that constructor is never read. A
  // failed choice is kept in error_ and not tried again.
  if (desktop_ == nullptr && !error_) {
    Result<std::unique_ptr<platform::Desktop>> chosen =
        platform::desktopFromEnvironment(*environment_, options_);
    if (chosen.ok()) {
      owned_ = std::move(chosen).value();
      desktop_ = owned_.get();
    } else {
      error_ = chosen.error();
    }
  }
  if (error_) return Error{*error_};
  return desktop_;
}

DesktopSource::~DesktopSource() { close(); }

void DesktopSource::close() {
  // owned_ is null for a given desktop. It is not reset here, so the destructor calls
  // Desktop::close again after an explicit close().
  if (owned_ != nullptr) owned_->close();
}

}  // namespace orvanel::engine
