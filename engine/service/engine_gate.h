// EngineGate: the service's only way to its engine. It admits one operation at a time and
// runs it on the executor's thread; a second request meanwhile is refused, never queued.
#pragma once

#include <mutex>

#include "base/json.h"
#include "engine/dispatch/native_engine.h"
#include "engine/service/main_thread_executor.h"

namespace orvanel::engine {

class EngineGate {
 public:
  // `engine` and `executor` must outlive the gate.
  EngineGate(NativeEngine& engine, MainThreadExecutor& executor)
      : engine_(engine), executor_(executor) {}

  // The engine's reply to `request`, run on the executor's thread; "service_busy" at once
  // while another operation runs; "service_unavailable" when the hand-over brought no
  // reply. Any thread may call it.
  Json dispatch(const Json& request);

 private:
  // One operation in flight; taken only with try_lock and released by its taker.
  std::mutex lock_;
  NativeEngine& engine_;
  MainThreadExecutor& executor_;
};

}  // namespace orvanel::engine
