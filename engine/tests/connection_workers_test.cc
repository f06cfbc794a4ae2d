#include "engine/service/connection_workers.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace orvanel::engine {
namespace {

// Records which threads served how many connections, and can hold every worker inside
// `serve` until it is opened.
struct ServeLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::thread::id> threads;
  int served = 0;
  int inside = 0;
  int mostInside = 0;
  bool open = true;

  void serve(UniqueFd) {
    std::unique_lock lock(mutex);
    threads.insert(std::this_thread::get_id());
    mostInside = std::max(mostInside, ++inside);
    changed.notify_all();
    changed.wait(lock, [this] { return open; });
    --inside;
    ++served;
    changed.notify_all();
  }

  // Waits (at most 30 s) until `done` holds under the lock.
  template <typename Done>
  bool await(Done done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return done(*this); });
  }
};

UniqueFd anyConnection() {
  int ends[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  ::close(ends[1]);
  return UniqueFd(ends[0]);
}

TEST(ConnectionWorkers, ServesEveryConnectionWithNoMoreThreadsThanTheLimit) {
  // Workers live as long as the process; so do these.
  ServeLog& log = *new ServeLog;
  ConnectionWorkers& workers = *new ConnectionWorkers(
      3, [&log](UniqueFd connection) { log.serve(std::move(connection)); });

  // One at a time: the first worker serves them all.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(workers.hand(anyConnection()));
    ASSERT_TRUE(log.await([i](ServeLog& l) { return l.served == i + 1; }));
    // The worker is reused once it is back waiting, which it is a moment after serving.
    for (int wait = 0; wait < 30000 && workers.idleWorkers() != 1; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(workers.idleWorkers(), 1);
  }
  EXPECT_EQ(log.threads.size(), 1u);

  // Held inside: a new worker per connection up to the limit, then they wait their turn.
  {
    std::lock_guard lock(log.mutex);
    log.open = false;
  }
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(workers.hand(anyConnection()));
  ASSERT_TRUE(log.await([](ServeLog& l) { return l.inside == 3; }));
  {
    std::lock_guard lock(log.mutex);
    log.open = true;
  }
  log.changed.notify_all();
  ASSERT_TRUE(log.await([](ServeLog& l) { return l.served == 11; }));
  EXPECT_EQ(log.mostInside, 3);
  EXPECT_EQ(log.threads.size(), 3u);
}

}  // namespace
}  // namespace orvanel::engine
