#include "engine/service/main_thread_executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/simulated_clock.h"

namespace orvanel::engine {
namespace {

// The span of runFor is measured on the injected clock: a task that uses it up ends the
// turn, and what was posted after it waits for the next one.
TEST(MainThreadExecutor, ATaskThatUsesUpTheSpanOnTheClockEndsTheTurn) {
  SimulatedClock clock;
  MainThreadExecutor executor(clock);
  executor.adoptCallingThread();
  std::atomic<int> ran{0};
  const auto longTask = [&] {
    clock.sleepFor(std::chrono::seconds(2));
    ++ran;
  };
  std::thread first([&] { executor.runSynchronously(longTask); });
  std::thread second([&] { executor.runSynchronously(longTask); });
  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (executor.pendingTasks() < 2 && std::chrono::steady_clock::now() < patience) {
    std::this_thread::yield();
  }
  ASSERT_EQ(executor.pendingTasks(), 2u);

  executor.runFor(std::chrono::seconds(1));
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(executor.pendingTasks(), 1u);

  executor.runFor(std::chrono::seconds(1));
  EXPECT_EQ(ran, 2);
  first.join();
  second.join();
}

}  // namespace
}  // namespace orvanel::engine
