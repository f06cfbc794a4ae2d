// ConnectionWorkers: the threads that serve the service's accepted connections. A thread
// that has served one connection waits for the next instead of ending, so a busy service
// does not pay for starting and ending a thread per connection.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "base/unique_fd.h"

namespace orvanel::engine {

class ConnectionWorkers {
 public:
  using Serve = std::function<void(UniqueFd)>;

  // At most `limit` threads ever run `serve`; none is started before a connection comes.
  // The workers live as long as the process, so the object must too.
  ConnectionWorkers(int limit, Serve serve) : limit_(limit), serve_(std::move(serve)) {}
  ConnectionWorkers(const ConnectionWorkers&) = delete;
  ConnectionWorkers& operator=(const ConnectionWorkers&) = delete;

  // Gives `connection` to an idle worker, or to a new one when none is idle and fewer than
  // the limit run; otherwise it waits for the first worker that finishes. False, with the
  // connection closed, only when no worker runs and none can be started. Callers keep the
  // connections handed and not yet served within the limit.
  bool hand(UniqueFd connection);

  // How many workers wait for a connection now: a worker that has served one counts again
  // once it is back waiting, a moment after `serve` returns.
  int idleWorkers();

 private:
  static void* run(void* self);
  void work();

  const int limit_;
  const Serve serve_;
  std::mutex mutex_;
  std::condition_variable handed_;
  std::deque<UniqueFd> waiting_;
  int started_ = 0;
  int idle_ = 0;
};

}  // namespace orvanel::engine
