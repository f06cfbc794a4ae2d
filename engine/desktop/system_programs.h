// The fixed outside programs the engine hands notifications, speech and Shortcuts to: the
// argument vector of each run, built without running anything, and the seam that runs it.
// None of them touches the desktop layer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/bounded_process.h"
#include "base/environment.h"
#include "base/json.h"
#include "base/result.h"

namespace orvanel::engine {

// One bounded run of an outside program: an absolute path, its arguments (without the
// program's name), its time limit and its cap over both output streams.
struct ProgramRun {
  std::string executable;
  std::vector<std::string> arguments;
  std::int64_t timeoutMilliseconds = 0;
  std::int64_t maximumOutputBytes = 0;
};

// Runs a program to its end; fails with the platform's text when it cannot be started.
using ProgramRunner = std::function<Result<BoundedProcessResult>(const ProgramRun& run)>;

// The runner of the engine: BoundedProcess with the given environment, which must outlive
// the runner.
ProgramRunner boundedProgramRunner(const Environment& environment);

// Whether a run counts as successful: it exited 0 within its time limit and its cap.
bool programSucceeded(const BoundedProcessResult& result);

// notify-send with "--", the title as it is, and the body with every backslash doubled
// (notify-send reads the body's backslash escapes, so the doubled form arrives unchanged).
ProgramRun notificationRun(const std::string& title, const std::string& body);

// gdbus asking the session's notification service for its name: succeeds only when a
// service answers for org.freedesktop.Notifications (starting it if the bus can).
ProgramRun notificationServiceProbeRun();

// espeak-ng with "-v" and the voice when there is one, then "--" and the text.
ProgramRun speechRun(const std::string& text, const std::optional<std::string>& voice);

// "notify", "say": the request's texts checked and, unless it is a dry run, handed to the
// program through `runner`. Answer result envelopes; never throw. A notification that
// notify-send could not deliver is followed by notificationServiceProbeRun, so that the
// answer says when no notification service answers at all.
Json deliverNotificationWith(const Json& request, const ProgramRunner& runner);
Json speakWith(const Json& request, const ProgramRunner& runner);

}  // namespace orvanel::engine
