// Screen text recognition for the screen note: the recognition policy, and the engine's
// "read-text" command run through the launcher.
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/environment.h"

namespace orvanel::app::screen {

// When recognition is worth running: not again for an unchanged app and window that
// already have at least 500 characters of accessibility text, within 30 s.
struct OCRPolicy {
  std::string lastApp;
  std::string lastWindow;
  double lastTime = -std::numeric_limits<double>::infinity();

  // False, changing nothing, when visibleCount >= 500, app and window are the last ones
  // and now - lastTime < 30; otherwise records app, window and now and answers true.
  bool needed(const std::string& app, const std::string& window, long long visibleCount,
              double now);
};

// How screenText() starts the launcher.
struct ScreenTextCommand {
  std::string launcher;                      // absolute path of `orvanel`
  std::vector<std::string> helperArguments;  // after "read-text --limit 250"
  Environment environment;                   // exactly the child's environment
  double timeout = 2.0;                      // seconds for the child to end
  double drain = 0.1;                        // seconds more for its output to close
};

// The most output read from the child; more ends the call with nothing.
inline constexpr std::size_t kScreenTextOutputLimit = 1 << 20;

// Runs the launcher's "read-text --limit 250" on the calling thread (blocking it for at
// most about timeout + 2 * drain) and gives the "text" of each match joined by line feeds,
// cut to 16,000 characters; "" for no matches. Nothing for every failure: a launch error,
// no end within the time-out, output still open after the drain time, more output than
// kScreenTextOutputLimit, an exit other than status 0, unreadable JSON or a "matches" that
// is not an array of objects. A child still running at the time-out gets SIGTERM, and
// SIGKILL `drain` later; it is always reaped before the call returns.
std::optional<std::string> screenText(const ScreenTextCommand& command);

// The recognized text of the engine's answer, by the rules of screenText().
std::optional<std::string> recognizedText(const std::string& output);

}  // namespace orvanel::app::screen
