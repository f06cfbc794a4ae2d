/*
 * Collects both child processes, asks for the stop, then turns the loop so their exits can be
 * noticed, and kills whatever outlasts the deadline.
 */
#include "app/hands/hands_shutdown.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "base/clock.h"

namespace orvanel::app::hands {

std::vector<pid_t> stopHandsAndWait(GlibMainLoop& loop, Hands& hands, double speed) {
  constexpr auto kGrace = std::chrono::seconds(5);
  std::vector<std::shared_ptr<ChildProcess>> children;
  // Held before stop(), because the supervisor's stop() lets go of its helper.
  if (auto helper = hands.helperProcess()) children.push_back(helper);
  if (auto service = hands.serviceProcess()) children.push_back(service);
  hands.stop();
  const auto deadline = std::chrono::steady_clock::now() + kGrace;
  const auto anyRunning = [&children] {
    return std::any_of(children.begin(), children.end(), [](const auto& child) { return child->running(); });
  };
  while (anyRunning() && std::chrono::steady_clock::now() < deadline) {
    // Wakes at least every 50 ms of real time to look at the deadline.
    const TaskId wake = loop.runAfter(seconds(0.05 * speed), [] {});
    // At speed 10 the timer is 0.5 s of loop time, still 50 ms real.
    loop.iterate(true);
    loop.cancel(wake);
  }
  std::vector<pid_t> killed;
  for (const auto& child : children) {
    if (child->running() && child->signal(SIGKILL)) killed.push_back(child->pid());
  }
  return killed;
}

}  // namespace orvanel::app::hands
