#include "app/core/process/desktop_opener.h"

#include <utility>

namespace orvanel::app {

GioDesktopOpener::GioDesktopOpener(std::shared_ptr<ProcessLauncher> launcher, Environment environment)
    : launcher_(std::move(launcher)), environment_(std::move(environment)) {}

void GioDesktopOpener::open(const std::string& uri) {
  // An address that starts with "-" would reach gio as an option, not as an address.
  if (uri.empty() || uri.front() == '-') return;
  ProcessSpec spec;
  spec.program = kDesktopOpenProgram;
  spec.arguments = {"open", uri};
  spec.environment = environment_;
  // The child is reaped by the launcher when it ends; nothing waits for it here.
  (void)launcher_->launch(spec);
}

}  // namespace orvanel::app
