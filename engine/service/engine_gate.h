// EngineGate: the service's only way to its engine. It admits one operation at a time and
// runs it on the executor's thread; a second request meanwhile is refused, never queued.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "base/json.h"
#include "engine/dispatch/native_engine.h"
#include "engine/service/main_thread_executor.h"
#include "platform/clock.h"

namespace orvanel::engine {

class EngineGate {
 public:
  // `engine`, `executor` and `clock` must outlive the gate.
  EngineGate(NativeEngine& engine, MainThreadExecutor& executor, platform::Clock& clock)
      : engine_(engine), executor_(executor), clock_(clock) {}

  // The engine's reply to `request`, run on the executor's thread; "service_busy" at once
  // while another operation runs; "service_unavailable" when the hand-over brought no
  // reply. While the running operation has outlasted its socket deadline
  // (clientDeadlineSeconds, measured on the clock from when it was admitted), a "ping" is
  // answered here, as the engine would answer it, so that a wedged operation never makes
  // the service look dead. Any thread may call it.
  Json dispatch(const Json& request);

  // Waits up to `grace` for the running operation, if any, to end, then admits nothing
  // more for good. False when the operation was still running. For the service's shutdown.
  bool close(std::chrono::milliseconds grace);

 private:
  bool runningOperationOverran();

  // One operation in flight; taken only with try_lock (or by close) and released by its
  // taker.
  std::timed_mutex lock_;
  // Set by close(); nothing is admitted after it.
  std::atomic<bool> closed_{false};
  // The clock's uptime at which the running operation's socket deadline ends, 0 while none
  // runs; written by the thread that holds lock_, read by any.
  std::atomic<std::uint64_t> overrunAt_{0};
  NativeEngine& engine_;
  MainThreadExecutor& executor_;
  platform::Clock& clock_;
};

}  // namespace orvanel::engine
