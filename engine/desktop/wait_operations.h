// The bounded waits of reliable execution: waiting for a screen or application state,
// clicking recognised text, awaiting one exact accessibility target and settling a window.
// Each handler polls on the desktop layer's clock, answers a result envelope whose flags
// say what it proved, and never throws.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/json.h"
#include "engine/core/operation.h"
#include "engine/core/operation_context.h"
#include "base/clock.h"

namespace orvanel::engine {

// The rows of "settle", "await_target", "wait" and "click_text".
std::span<const Operation> waitOperations();

Json waitForState(OperationContext& context, const Json& request);
Json clickText(OperationContext& context, const Json& request);
Json awaitTarget(OperationContext& context, const Json& request);
Json settle(OperationContext& context, const Json& request);

// What settle observes on each poll: a compact target collection against the previous
// poll's snapshot id (none at the first), and the application's AXBusy (none when it
// cannot be read as a boolean).
struct SettleProbe {
  std::function<Json(const std::optional<std::string>& baseline)> collect;
  std::function<std::optional<bool>(std::int64_t pid)> busy;
};

// The poll loop of settle after the permission check, sleeping on `clock`.
Json settleWith(const Json& request, Clock& clock, const SettleProbe& probe);

}  // namespace orvanel::engine
