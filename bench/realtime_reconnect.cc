// realtime_reconnect: reconnect timing of the realtime client against the stand-in.
//
//   realtime_reconnect delays URL DROPS
//     The loop's clock runs 100 times faster. The stand-in closes the first DROPS
//     connections on their setup and then confirms. Prints one JSON line per drop: the
//     monotonic time of the drop and the reconnect delay the client scheduled on its own
//     clock, then {"ready":T} once a connection is confirmed.
//   realtime_reconnect ready URL ROUNDS
//     Before each round reads one line from standard input, then times a fresh client from
//     connect to the confirmed setup and prints {"ms":…}; the driver alternates the rounds
//     with another client's.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "app/core/memory/allocator_policy.h"
#include "bench/realtime_bench_client.h"

namespace {

using namespace orvanel;
using namespace orvanel::app;
using namespace orvanel::app::bench;

constexpr double kSpeed = 100;

// Forwards to the real loop and notes the delay of the first task scheduled after a drop,
// which is the client's reconnect.
class DelayRecordingLoop final : public MainLoop {
 public:
  explicit DelayRecordingLoop(GlibMainLoop& inner) : inner_(inner) {}

  void post(LoopTask task) override { inner_.post(std::move(task)); }
  TaskId runAfter(Duration delay, LoopTask task) override {
    if (armed_) {
      armed_ = false;
      std::printf("{\"drop\":%.6f,\"delay\":%.3f}\n", dropAt_,
                  std::chrono::duration<double>(delay).count());
      std::fflush(stdout);
    }
    return inner_.runAfter(delay, std::move(task));
  }
  TaskId runEvery(Duration period, LoopTask task) override {
    return inner_.runEvery(period, std::move(task));
  }
  TaskId watchFd(int fd, FdEvent event, LoopTask task) override {
    return inner_.watchFd(fd, event, std::move(task));
  }
  void cancel(TaskId id) override { inner_.cancel(id); }
  const Clock& clock() const override { return inner_.clock(); }

  void dropped() {
    armed_ = true;
    dropAt_ = monotonicSeconds();
  }

 private:
  GlibMainLoop& inner_;
  bool armed_ = false;
  double dropAt_ = 0;
};

int delays(const std::string& url, int drops) {
  GlibMainLoop loop(kSpeed);
  DelayRecordingLoop recording(loop);
  WsIoThread io;
  auto client = std::make_unique<RealtimeClient>(
      "bench-key", recording, beastWsConnector(io, recording), standInEndpoint(url),
      [](std::string_view) {}, Json::array());
  bool ready = false;
  int seen = 0;
  client->onEvent = [&](const RealtimeEvent& event) {
    if (event.kind == RealtimeEvent::Kind::kDisconnected) {
      ++seen;
      recording.dropped();
    }
    if (event.kind == RealtimeEvent::Kind::kReady) ready = true;
  };
  client->connect();
  iterateUntil(
      loop, [&ready] { return ready; }, 60, "a confirmed setup", kSpeed);
  std::printf("{\"ready\":%.6f,\"drops\":%d}\n", monotonicSeconds(), seen);
  client.reset();
  io.drain(1500);
  return seen == drops ? 0 : 1;
}

int readyRounds(const std::string& url, int rounds) {
  GlibMainLoop loop;
  WsIoThread io;
  std::string line;
  for (int round = 0; round < rounds && std::getline(std::cin, line); ++round) {
    std::unique_ptr<RealtimeClient> client = standInClient(url, loop, io);
    bool ready = false;
    client->onEvent = [&ready](const RealtimeEvent& event) {
      if (event.kind == RealtimeEvent::Kind::kReady) ready = true;
    };
    const auto start = SteadyClock::now();
    client->connect();
    iterateUntil(
        loop, [&ready] { return ready; }, 30, "a confirmed setup");
    const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
    std::printf("{\"ms\":%.3f}\n", ms);
    std::fflush(stdout);
    client.reset();
    io.drain(1500);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The allocator policy the app itself runs with.
  applyAllocatorPolicy();
  if (argc == 4 && std::strcmp(argv[1], "delays") == 0) return delays(argv[2], std::atoi(argv[3]));
  if (argc == 4 && std::strcmp(argv[1], "ready") == 0)
    return readyRounds(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: realtime_reconnect delays URL DROPS | ready URL ROUNDS\n");
  return 2;
}
