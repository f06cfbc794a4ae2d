// The hand-over of one operation to the main thread and back, and the shutdown's wait.
#include "engine/service/engine_gate.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "base/environment.h"
#include "engine/protocol/result_envelope.h"
#include "engine/service/local_socket.h"

namespace orvanel::engine {
namespace {

constexpr Duration kClosePoll = std::chrono::milliseconds(10);

// The test-only hold of a reply after its operation freed the engine; 0 outside test mode.
int replyHoldMilliseconds(const Environment& environment) {
  if (lookup(environment, "ORVANEL_TEST_MODE") != "1") return 0;
  const std::optional<std::string> text = lookup(environment, "ORVANEL_TEST_REPLY_HOLD_MS");
  if (!text || text->empty() || text->size() > 4) return 0;
  int value = 0;
  for (const char digit : *text) {
    if (digit < '0' || digit > '9') return 0;
    value = value * 10 + (digit - '0');
  }
  return value >= 1 && value <= 5000 ? value : 0;
}

Json busy() {
  return failure("service_busy",
                 "another local Orvanel operation is still in progress; retry later");
}

}  // namespace

Json EngineGate::dispatch(const Json& request) {
  if (closed_) return busy();
  if (std::optional<Json> answered = engine_.dispatchStandalone(request)) {
    return std::move(*answered);
  }
  std::unique_lock held(lock_, std::try_to_lock);
  if (!held.owns_lock() && !closed_) {
    // The doctor need not wait for the engine: it answers with what the last one found.
    if (std::optional<Json> beside = engine_.doctorBeside(request)) return std::move(*beside);
  }
  if (!held.owns_lock() || closed_) return busy();
  runningMutation_ = engine_.isMutationRequest(request);
  deadlineAt_ = clock_.monotonicNow() + std::chrono::seconds(LocalSocket::clientDeadlineSeconds(request));
  std::optional<Json> response;
  executor_.runSynchronously([&] {
    try {
      response = engine_.dispatch(request);
    } catch (const std::exception&) {
      // A handler that throws leaves no reply; the caller is told below.
    }
  });
  deadlineAt_ = MonotonicTime{};
  runningMutation_ = false;
  held.unlock();
  if (const int hold = replyHoldMilliseconds(engine_.context().environment); hold > 0) {
    clock_.sleepFor(std::chrono::milliseconds(hold));
  }
  if (!response) {
    return failure("service_unavailable", "main-thread native dispatch returned no response");
  }
  return std::move(*response);
}

bool EngineGate::close(std::uint64_t readGraceNanoseconds,
                       const std::function<bool()>& repliesOut) {
  closed_ = true;
  const MonotonicTime startedAt = clock_.monotonicNow();
  MonotonicTime giveUpAt = startedAt + Duration(readGraceNanoseconds);
  bool drained = false;
  while (true) {
    // Once had, nothing runs any more: closed_ refuses every later taker.
    if (!drained && lock_.try_lock()) {
      lock_.unlock();
      drained = true;
    }
    if (drained && (!repliesOut || repliesOut())) break;
    // A mutation keeps at least the grace a read has, and its reply the same bound.
    if (!drained && (runningMutation_ || engine_.openIntents() > 0)) {
      giveUpAt = std::max(giveUpAt, deadlineAt_.load());
    }
    if (clock_.monotonicNow() >= giveUpAt) break;
    clock_.sleepFor(kClosePoll);
  }
  (void)engine_.sealOpenIntents();
  return drained;
}

}  // namespace orvanel::engine
