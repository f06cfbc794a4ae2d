// ServiceLoop: the service's one connection thread. It accepts on the listener and reads
// and writes every connection without blocking (epoll), checks the peer and the request
// line, and hands each whole request to the worker pool, whose answer it writes back (an
// instant one, such as "ping", it answers itself); one reply line per connection, then the
// connection ends.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/unique_fd.h"
#include "engine/service/engine_gate.h"
#include "engine/service/request_line.h"
#include "engine/service/worker_pool.h"

namespace orvanel::engine {

class ServiceLoop {
 public:
  // What the limits count, shared by every loop that serves one listener.
  struct Counts {
    std::atomic<int> reading{0};
    std::atomic<int> open{0};
    // Connections whose request has ended (or that were refused) and whose reply is not yet
    // out: a request still running or being answered, a reply waiting for the loop or
    // still being written. The shutdown waits for it to reach 0 before the process ends.
    std::atomic<int> answering{0};
  };

  struct Limits {
    // Connections still delivering their request; one more is refused "service_busy" (the
    // connection limit) before anything is read. Connections whose request runs do not
    // count: a long operation never makes the service refuse a connection.
    int reading = 16;
    // Every connection the loop holds, whatever its phase; one more is refused the same way.
    int open = 256;
    // How long a connection may take to deliver its whole request line.
    std::uint64_t requestNanoseconds = 5'000'000'000;
    // How long a refusal (busy, unauthorized, malformed) may take to be written; a reply
    // to a request may take its socket deadline (LocalSocket::clientDeadlineSeconds).
    std::uint64_t refusalNanoseconds = 5'000'000'000;
  };

  // Serves `listener` (a listening socket, made non-blocking here), which must stay open
  // while run() runs. `gate`, `workers` and `clock` must outlive the loop; so must the loop
  // every task it gave the workers, so it lives as long as the process.
  // Several loops may serve one listener, each on its own thread, with the same `counts`
  // (which must outlive them): each takes the connections it accepts, and the limits hold
  // for all of them together.
  ServiceLoop(int listener, EngineGate& gate, WorkerPool& workers, Clock& clock, Limits limits,
              Counts& counts);
  ServiceLoop(int listener, EngineGate& gate, WorkerPool& workers, Clock& clock, Limits limits)
      : ServiceLoop(listener, gate, workers, clock, limits, ownCounts_) {}
  ~ServiceLoop();
  ServiceLoop(const ServiceLoop&) = delete;
  ServiceLoop& operator=(const ServiceLoop&) = delete;

  // Makes the loop's own descriptors (its epoll set and wake-up); 0 or the errno. run()
  // calls it when it was not called before.
  int open();

  // Serves on the calling thread until the listener fails for good and returns its errno
  // (or the errno of the loop's own set-up). Once `stopping` is true (and the listener is
  // shut down to wake the loop) it accepts nothing more, still serves the connections it
  // holds and returns 0 when none is left.
  int run(const std::atomic<bool>& stopping);

 private:
  struct Connection;

  void acceptReady(const std::atomic<bool>& stopping, int& listenerError);
  void admit(UniqueFd fd);
  void readReady(Connection& connection);
  void requestEnded(Connection& connection, SocketResult<std::string> line);
  void startReply(Connection& connection, std::string reply, MonotonicTime deadline);
  // Counts the connection in Counts::answering until its reply is out (or it ends).
  void beginAnswer(Connection& connection);
  void endAnswer(Connection& connection);
  void writeReady(Connection& connection);
  void drainReady(Connection& connection);
  void finishedByWorkers();
  void expire();
  void close(std::uint64_t id);
  int nextWaitMilliseconds();
  void watch(Connection& connection, std::uint32_t events);
  void setListenerWatched(bool watched);

  const int listener_;
  EngineGate& gate_;
  WorkerPool& workers_;
  Clock& clock_;
  const Limits limits_;
  Counts ownCounts_;
  Counts& counts_;
  UniqueFd epoll_;
  // Written by the workers when an answer is ready.
  UniqueFd wake_;
  std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections_;
  std::uint64_t nextId_ = 2;
  bool listenerWatched_ = false;
  // While descriptors or memory run out, the listener rests until then (an uptime).
  MonotonicTime acceptPausedUntil_{};

  struct Answer {
    std::uint64_t id;
    std::string reply;
    MonotonicTime deadline;
  };
  std::mutex answersMutex_;
  std::vector<Answer> answers_;
};

}  // namespace orvanel::engine
