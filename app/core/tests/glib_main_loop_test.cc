#include "app/core/loop/glib_main_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orvanel::app {
namespace {

// A worker that iterates the default context (as the X11 desktop does to take in its
// accessibility events) while the loop thread is between iterations must not run the loop's
// tasks: they touch what only the loop thread may touch, and may be torn down meanwhile.
TEST(GlibMainLoop, ItsTasksRunOnItsThreadWhoeverElseIteratesTheContext) {
  GlibMainLoop loop;
  const std::thread::id loopThread = std::this_thread::get_id();
  std::atomic<int> ran{0};
  std::atomic<bool> onOtherThread{false};
  auto task = [&] {
    if (std::this_thread::get_id() != loopThread) onOtherThread = true;
    ++ran;
  };
  loop.post(task);
  loop.runAfter(std::chrono::milliseconds(0), task);

  std::thread worker([] {
    for (int round = 0; round < 100; ++round) {
      while (g_main_context_iteration(g_main_context_default(), FALSE)) {
      }
    }
  });
  worker.join();
  EXPECT_FALSE(onOtherThread);
  EXPECT_EQ(ran, 0);

  while (ran < 2) loop.iterate(true);
  EXPECT_FALSE(onOtherThread);
}

}  // namespace
}  // namespace orvanel::app
