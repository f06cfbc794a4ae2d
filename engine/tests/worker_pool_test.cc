#include "engine/service/worker_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace orvanel::engine {
namespace {

// Records which threads ran how many tasks, and can hold tasks until they are let go.
struct TaskLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::thread::id> threads;
  int ran = 0;
  int inside = 0;
  int mostInside = 0;
  bool open = true;

  void run() {
    std::unique_lock lock(mutex);
    threads.insert(std::this_thread::get_id());
    mostInside = std::max(mostInside, ++inside);
    changed.notify_all();
    changed.wait(lock, [this] { return open; });
    --inside;
    ++ran;
    changed.notify_all();
  }

  void setOpen(bool value) {
    std::lock_guard lock(mutex);
    open = value;
    changed.notify_all();
  }

  // Waits (at most 30 s) until `done` holds under the lock.
  template <typename Done>
  bool await(Done done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return done(*this); });
  }
};

TEST(WorkerPool, RunsEveryTaskOnAFixedNumberOfThreads) {
  // Workers live as long as the process; so do these.
  WorkerPool& pool = *new WorkerPool(1, 3);
  TaskLog& log = *new TaskLog;
  ASSERT_TRUE(pool.started());
  log.setOpen(false);
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(pool.post(WorkerPool::Lane::kGeneral, [&log] { log.run(); }));
  // Held inside: one task per thread, the others wait their turn.
  ASSERT_TRUE(log.await([](TaskLog& l) { return l.inside == 3; }));
  log.setOpen(true);
  ASSERT_TRUE(log.await([](TaskLog& l) { return l.ran == 7; }));
  EXPECT_EQ(log.mostInside, 3);
  EXPECT_EQ(log.threads.size(), 3u);
}

// A quick request must never wait behind long ones: the prompt lane has threads of its own.
TEST(WorkerPool, PromptTasksRunWhileEveryGeneralThreadIsHeld) {
  WorkerPool& pool = *new WorkerPool(1, 2);
  TaskLog& held = *new TaskLog;
  TaskLog& quick = *new TaskLog;
  held.setOpen(false);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(pool.post(WorkerPool::Lane::kGeneral, [&held] { held.run(); }));
  ASSERT_TRUE(held.await([](TaskLog& l) { return l.inside == 2; }));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.post(WorkerPool::Lane::kPrompt, [&quick] { quick.run(); }));
  EXPECT_TRUE(quick.await([](TaskLog& l) { return l.ran == 3; }));
  EXPECT_EQ(quick.threads.size(), 1u);
  held.setOpen(true);
  EXPECT_TRUE(held.await([](TaskLog& l) { return l.ran == 4; }));
}

// A long read never waits for a worker, and no share of reads takes another's: a task its
// lane cannot start at once is declined (its caller runs it), while the other lanes run.
TEST(WorkerPool, ReadLanesStartTasksOnlyOnIdleThreadsOfTheirOwn) {
  WorkerPool& pool = *new WorkerPool(1, 1, 2, 1);
  TaskLog& chats = *new TaskLog;
  TaskLog& knowledge = *new TaskLog;
  TaskLog& general = *new TaskLog;
  chats.setOpen(false);
  general.setOpen(false);
  ASSERT_TRUE(pool.post(WorkerPool::Lane::kGeneral, [&general] { general.run(); }));
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(pool.startNow(WorkerPool::Lane::kChatReads, [&chats] { chats.run(); }));
  }
  // Declined at once, even before the two started ones are running: both threads are promised.
  EXPECT_FALSE(pool.startNow(WorkerPool::Lane::kChatReads, [&chats] { chats.run(); }));
  ASSERT_TRUE(chats.await([](TaskLog& l) { return l.inside == 2; }));
  EXPECT_FALSE(pool.startNow(WorkerPool::Lane::kChatReads, [&chats] { chats.run(); }));
  ASSERT_TRUE(pool.startNow(WorkerPool::Lane::kKnowledgeReads, [&knowledge] { knowledge.run(); }));
  EXPECT_TRUE(knowledge.await([](TaskLog& l) { return l.ran == 1; }));
  chats.setOpen(true);
  ASSERT_TRUE(chats.await([](TaskLog& l) { return l.ran == 2; }));
  // Free again once its tasks ended (a thread counts as idle a moment after its task).
  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool again = false;
  while (!again && std::chrono::steady_clock::now() < patience) {
    again = pool.startNow(WorkerPool::Lane::kChatReads, [&chats] { chats.run(); });
    if (!again) std::this_thread::yield();
  }
  EXPECT_TRUE(again);
  EXPECT_TRUE(chats.await([](TaskLog& l) { return l.ran == 3; }));
  EXPECT_EQ(chats.mostInside, 2);
  general.setOpen(true);
  EXPECT_TRUE(general.await([](TaskLog& l) { return l.ran == 1; }));
}

}  // namespace
}  // namespace orvanel::engine
