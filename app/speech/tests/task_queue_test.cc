/*
 * Checks that a WorkerQueue runs posted tasks one after another on its own named thread, and that
 * shutdown() waits for the running task and refuses later ones.
 */
#include "app/speech/audio/task_queue.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <string>
#include <vector>

#include "app/speech/audio/audio_io.h"

namespace orvanel::app {
namespace {

TEST(WorkerQueue, RunsTasksInOrderOnItsOwnNamedThread) {
  WorkerQueue queue(AudioIO::kQueueName);
  std::vector<int> order;
  std::promise<std::string> name;
  for (int i = 0; i < 100; ++i) queue.post([&order, i] { order.push_back(i); });
  // Posted last, this task sets the promise only after all 100 pushes have run, so the test thread
  // can read order without a lock once get() returns.
  queue.post([&name] {
    char text[32] = {};
    pthread_getname_np(pthread_self(), text, sizeof text);
    name.set_value(text);
  });
  // Linux keeps the first 15 bytes of the name.
  EXPECT_EQ(name.get_future().get(), "org.orvanel.cor");
  std::vector<int> expected(100);
  for (int i = 0; i < 100; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

TEST(WorkerQueue, ShutdownWaitsForTheRunningTaskAndRefusesLaterOnes) {
  WorkerQueue queue("test");
  std::promise<void> entered;
  std::promise<void> release;
  bool finished = false;
  bool ranLater = false;
  queue.post([&] {
    entered.set_value();
    release.get_future().wait();
    finished = true;
  });
  entered.get_future().wait();
  // shutdown() blocks the test thread until the task ends, so another thread has to release it.
  std::thread releaser([&] { release.set_value(); });
  queue.shutdown();
  releaser.join();
  EXPECT_TRUE(finished);
  queue.post([&] { ranLater = true; });
  queue.shutdown();
  EXPECT_FALSE(ranLater);
}

}  // namespace
}  // namespace orvanel::app
