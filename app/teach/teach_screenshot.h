// The engine's screenshot as the teaching recorder and feed take it: the launcher run with
// "capture --output PATH", waited for on the calling worker thread with a time limit.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/core/log/app_log.h"
#include "base/clock.h"
#include "app/core/paths/config.h"
#include "app/teach/teach_recorder.h"
#include "base/environment.h"

namespace orvanel::app {

struct TeachScreenshotCommand {
  // The launcher (Config::orvanelExecutable), the arguments after the output path
  // (Config::helperArguments) and the child's environment (Config::processEnvironment).
  std::string executable;
  std::vector<std::string> helperArguments;
  Environment environment;
  // How long a child may take, on `clock`, before it is ended (SIGTERM, then SIGKILL half
  // a second later).
  double limitSeconds = 10;
  // While it holds true, no child is started and one under way is killed at once (within
  // one 20 ms slice of its wait): what owns the screenshots sets it when their pictures are
  // no longer wanted (a discarded demonstration, the app's end), so that nothing waits for
  // them. Unset: every screenshot runs to its end or its limit.
  std::shared_ptr<const std::atomic<bool>> abandoned = nullptr;
};

// The command of the app's configuration: its launcher, helper arguments and child
// environment, with the 10 s limit.
TeachScreenshotCommand teachScreenshotCommand(const Config& config);

// A screenshot that runs `command`: taken when the child started, exited 0 within the limit
// and a regular file is at the path (never followed through a link). The child leads a
// process group of its own, and every end below ends the whole group, so nothing it started
// keeps running. A child over the limit is ended and reaped, traced as "teach screenshot
// timed out after 10 s", and answers kTimedOut; one whose picture is no longer wanted (the
// shot's `wanted` answered false, checked before the start and every 20 ms) is killed and
// reaped and answers kCut; one abandoned (see `abandoned`) is killed and reaped and answers
// kFailed. Any
// other failure answers kFailed and is traced with its cause ("teach screenshot failed: "
// and, for example, the launcher that could not be started and why), once: the same cause
// again is not traced until a screenshot has been taken or another cause came between.
// `clock` must outlive the screenshot; it may be called from any one thread at a time.
TeachScreenshot teachEngineScreenshot(TeachScreenshotCommand command, const Clock& clock,
                                      Trace trace);

}  // namespace orvanel::app
