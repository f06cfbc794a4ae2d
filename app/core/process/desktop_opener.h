// DesktopOpener: opens an address (a web link, a file URL, a path) with the user's default
// application, as a click in a file manager would. Which addresses may reach it is its
// callers' rule; it only refuses what could be mistaken for an option of the opener.
#pragma once

#include <memory>
#include <string>

#include "app/core/process/process_launcher.h"
#include "base/environment.h"

namespace orvanel::app {

// The program that hands an address to the desktop's default handler.
inline constexpr char kDesktopOpenProgram[] = "/usr/bin/gio";

class DesktopOpener {
 public:
  virtual ~DesktopOpener() = default;
  // Starts the opener and reports nothing back: an opener that cannot start, or an
  // address beginning with "-" or empty, is ignored.
  virtual void open(const std::string& uri) = 0;
};

// Starts `/usr/bin/gio open <uri>` as an argument vector (never a shell) with the given
// environment (the app's own, not the one it gives the engine and the action service).
class GioDesktopOpener final : public DesktopOpener {
 public:
  GioDesktopOpener(std::shared_ptr<ProcessLauncher> launcher, Environment environment);
  void open(const std::string& uri) override;

 private:
  std::shared_ptr<ProcessLauncher> launcher_;
  Environment environment_;
};

}  // namespace orvanel::app
