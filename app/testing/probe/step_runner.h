// StepRunner: runs a probe command's script of steps in order on the app's loop, for the
// commands whose steps may pause (`wait`, `await`, `until`): each step either finishes at once
// or pauses, and a paused step's script goes on exactly once, from the step after it. A
// finished step is followed at once, or, where the script asks, on the loop's next turn.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "app/core/loop/main_loop.h"

namespace orvanel::app::probe {

class StepRunner {
 public:
  enum class StepEnd { kDone, kPaused };
  // How the script goes on after an awaited step's time-out: on the loop's next turn, or at once.
  enum class AfterTimeout { kNextTurn, kAtOnce };
  // How the script goes on after a step that finished: at once, or on the loop's next turn, so
  // that what the step posted runs before the next step does.
  enum class AfterStep { kAtOnce, kNextTurn };

  // Runs step `index`. A step that returns kPaused has paused through waitFor, awaitResume or
  // awaitEvent, or goes on itself later through runFrom(index + 1).
  using RunStep = std::function<StepEnd(std::size_t index)>;

  // A script of `count` steps; `ended` runs once after the last step has run (after a finished
  // last step, as `afterStep` says). The loop must outlive the runner; everything runs on the
  // loop's thread.
  StepRunner(MainLoop& loop, std::size_t count, RunStep run, std::function<void()> ended,
             AfterStep afterStep = AfterStep::kAtOnce);

  // Runs the script from its first step on the loop's next turn.
  void start();

  // Runs steps from `index` until one pauses or none is left (then `ended`); with
  // AfterStep::kNextTurn, runs the one step and posts the rest.
  void runFrom(std::size_t index);

  // Pauses step `index` for `delaySeconds`.
  StepEnd waitFor(std::size_t index, double delaySeconds);

  // Pauses step `index` until resume() or `timeoutSeconds`. On the time-out the step no longer
  // awaits, `timedOut` runs, then the script goes on as `after` says.
  StepEnd awaitResume(std::size_t index, double timeoutSeconds, std::function<void()> timedOut, AfterTimeout after);

  // Pauses step `index` until eventSeen(`name`) or `timeoutSeconds`; on the time-out the step no
  // longer awaits, `timedOut` runs, and the script goes on at once.
  StepEnd awaitEvent(std::size_t index, std::string name, double timeoutSeconds, std::function<void()> timedOut);

  // Whether a step awaits resume() or an event.
  bool awaiting() const { return awaitTimer_.has_value(); }

  // The awaiting step has finished: its time-out is cancelled and the script goes on from the
  // step after it on the loop's next turn. Nothing when no step awaits.
  void resume();

  // Resumes a step that awaits the event `name`; nothing for any other name.
  void eventSeen(const std::string& name);

 private:
  MainLoop& loop_;
  std::size_t count_;
  RunStep run_;
  std::function<void()> ended_;
  AfterStep afterStep_;
  std::size_t awaitStep_ = 0;
  std::optional<TaskId> awaitTimer_;  // set while a step awaits
  std::optional<std::string> awaitedEvent_;
};

}  // namespace orvanel::app::probe
