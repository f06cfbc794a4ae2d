// EngineGate: the service's only way to its engine. A standalone request (one that needs none
// of the engine's state) is answered at once on the calling thread; every other request runs
// on the executor's thread, one at a time, and a second one meanwhile is refused, never
// queued.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "base/json.h"
#include "engine/dispatch/native_engine.h"
#include "engine/service/main_thread_executor.h"
#include "base/clock.h"

namespace orvanel::engine {

class EngineGate {
 public:
  // `engine`, `executor` and `clock` must outlive the gate.
  EngineGate(NativeEngine& engine, MainThreadExecutor& executor, Clock& clock)
      : engine_(engine), executor_(executor), clock_(clock) {}

  // The engine's reply to `request`. A standalone request ("ping", "audit_read", the chat
  // readers, ...) runs on the calling thread, also while another operation runs, so a long
  // operation never makes the service look dead. So does a "doctor" once one has run
  // (NativeEngine::doctorBeside) when another operation holds the engine. Any other request
  // runs on the executor's thread: "service_busy" at once while another operation runs; "service_unavailable"
  // when the hand-over brought no reply. With ORVANEL_TEST_MODE=1 in the engine's
  // environment, ORVANEL_TEST_REPLY_HOLD_MS (1 to 5000) holds each such reply that long
  // after the engine is free again, before it is returned (a test's window for a stop). After close(), every request answers
  // "service_busy". Any thread may call it.
  Json dispatch(const Json& request);

  // Whether `request` is a quick, bounded one (NativeEngine::isPromptRequest), which the
  // service runs where no long operation waits. Any thread may ask.
  bool isPrompt(const Json& request) const { return engine_.isPromptRequest(request); }
  // Whether `request` is answered from itself alone (NativeEngine::isInstantRequest), which
  // the service answers on its connection thread. Any thread may ask.
  bool isInstant(const Json& request) const { return engine_.isInstantRequest(request); }
  // The share of the workers `request` runs on (NativeEngine::readShareOf). Any thread may ask.
  ReadShare readShare(const Json& request) const { return engine_.readShareOf(request); }

  // For the service's shutdown: admits nothing more, then waits for the running operation,
  // if any, until it ends or `readGraceNanoseconds` pass; a mutation (or an operation with
  // an audit intent open) also until its socket deadline (clientDeadlineSeconds, at most
  // 30 s for a mutation, from when it was admitted) when that comes later. Once nothing
  // runs, it goes on waiting within the same bound until `repliesOut` (when given) holds,
  // so a reply that is ready is sent before the process ends. The wait polls `clock` every
  // 10 ms. Then seals the engine's open audit intents (NativeEngine::sealOpenIntents), so
  // every intent written has its result record. True when no operation ran any more.
  bool close(std::uint64_t readGraceNanoseconds,
             const std::function<bool()>& repliesOut = nullptr);

 private:
  // One operation in flight; taken only with try_lock and released by its taker.
  std::mutex lock_;
  // Set by close(); nothing is admitted after it.
  std::atomic<bool> closed_{false};
  // The clock's uptime at which the running operation's socket deadline ends, and whether
  // it is a mutation; written by the thread that holds lock_, read by close.
  std::atomic<MonotonicTime> deadlineAt_{};
  std::atomic<bool> runningMutation_{false};
  NativeEngine& engine_;
  MainThreadExecutor& executor_;
  Clock& clock_;
};

}  // namespace orvanel::engine
