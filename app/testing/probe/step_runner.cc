// The probe's step runner: one loop over a script's steps, its pauses timed on the app's loop.
#include "app/testing/probe/step_runner.h"

#include <utility>

namespace orvanel::app::probe {

// Walks a script by index: a finished step leads to the next, while a paused one leaves runFrom
// until a timer, resume() or the step itself re-enters it one index further on. awaitTimer_ tells
// that a step awaits, and whichever of resume() and the time-out comes first clears it, so the
// other does nothing. The callbacks capture this, so the runner must still exist when they run.
StepRunner::StepRunner(MainLoop& loop, std::size_t count, RunStep run, std::function<void()> ended,
                       AfterStep afterStep)
    : loop_(loop), count_(count), run_(std::move(run)), ended_(std::move(ended)), afterStep_(afterStep) {}

void StepRunner::start() {
  loop_.post([this] { runFrom(0); });
}

void StepRunner::runFrom(std::size_t index) {
  for (; index < count_; ++index) {
    if (run_(index) == StepEnd::kPaused) return;
    if (afterStep_ == AfterStep::kNextTurn) {
      // With count_ 3, finishing step 2 posts runFrom(3), which finds no step left and calls
      // ended_.
      loop_.post([this, next = index + 1] { runFrom(next); });
      return;
    }
  }
  ended_();
}

StepRunner::StepEnd StepRunner::waitFor(std::size_t index, double delaySeconds) {
  loop_.runAfter(seconds(delaySeconds), [this, index] { runFrom(index + 1); });
  return StepEnd::kPaused;
}

StepRunner::StepEnd StepRunner::awaitResume(std::size_t index, double timeoutSeconds,
                                            std::function<void()> timedOut, AfterTimeout after) {
  awaitStep_ = index;
  awaitTimer_ = loop_.runAfter(seconds(timeoutSeconds), [this, index, timedOut = std::move(timedOut), after] {
    // Cleared before timedOut runs, so that a resume() from inside it returns early instead of
    // posting a second continuation.
    awaitTimer_.reset();
    awaitedEvent_.reset();
    timedOut();
    if (after == AfterTimeout::kAtOnce) {
      runFrom(index + 1);
    } else {
      loop_.post([this, index] { runFrom(index + 1); });
    }
  });
  return StepEnd::kPaused;
}

StepRunner::StepEnd StepRunner::awaitEvent(std::size_t index, std::string name, double timeoutSeconds,
                                           std::function<void()> timedOut) {
  awaitResume(index, timeoutSeconds, std::move(timedOut), AfterTimeout::kAtOnce);
  awaitedEvent_ = std::move(name);
  return StepEnd::kPaused;
}

void StepRunner::resume() {
  if (!awaitTimer_) return;
  loop_.cancel(*awaitTimer_);
  awaitTimer_.reset();
  awaitedEvent_.reset();
  // Worked out now, since awaitStep_ may belong to another step by the time the posted task runs.
  const std::size_t next = awaitStep_ + 1;
  loop_.post([this, next] { runFrom(next); });
}

void StepRunner::eventSeen(const std::string& name) {
  if (awaitedEvent_ && *awaitedEvent_ == name) resume();
}

}  // namespace orvanel::app::probe
