// The realtime benchmarks' client: a RealtimeClient on the GLib loop over the real TLS
// transport, pointed at a stand-in service by URL, with helpers to run the loop until a
// condition holds. Header-only: each benchmark program includes it once.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/core/loop/glib_main_loop.h"
#include "app/speech/realtime/beast_ws_transport.h"
#include "app/speech/realtime/realtime_client.h"

namespace orvanel::app::bench {

using SteadyClock = std::chrono::steady_clock;

// Seconds on the monotonic clock, the same clock the stand-in's record uses.
inline double monotonicSeconds() {
  return std::chrono::duration<double>(SteadyClock::now().time_since_epoch()).count();
}

inline RealtimeEndpoint standInEndpoint(const std::string& url) {
  RealtimeEndpoint endpoint;
  endpoint.url = [url] { return url; };
  endpoint.azure = [] { return true; };
  endpoint.model = [] { return std::string("dep"); };
  endpoint.voice = [] { return std::string("marin"); };
  return endpoint;
}

inline std::unique_ptr<RealtimeClient> standInClient(const std::string& url, MainLoop& loop,
                                                     WsIoThread& io) {
  return std::make_unique<RealtimeClient>(
      "bench-key", loop, beastWsConnector(io, loop), standInEndpoint(url), [](std::string_view) {},
      Json::array());
}

// Iterates `loop`, blocking as an app would, until `done` holds; exits the program when
// `seconds` of real time pass first. `speed` is the loop's own speed-up.
inline void iterateUntil(GlibMainLoop& loop, const std::function<bool()>& done, double seconds,
                         const char* what, double speed = 1.0) {
  const auto deadline = SteadyClock::now() + std::chrono::duration<double>(seconds);
  // Wakes the loop now and then so the deadline is seen even when nothing happens.
  const TaskId guard = loop.runEvery(orvanel::seconds(0.1 * speed), [] {});
  while (!done()) {
    if (SteadyClock::now() > deadline) {
      std::fprintf(stderr, "timed out waiting for %s\n", what);
      std::exit(1);
    }
    loop.iterate(true);
  }
  loop.cancel(guard);
}

// Iterates `loop` for `seconds` of real time.
inline void iterateFor(GlibMainLoop& loop, double seconds, double speed = 1.0) {
  bool over = false;
  const TaskId timer = loop.runAfter(orvanel::seconds(seconds * speed), [&over] { over = true; });
  iterateUntil(
      loop, [&over] { return over; }, seconds + 10, "a pause", speed);
  loop.cancel(timer);
}

}  // namespace orvanel::app::bench
