// "message_send": sends one text message through a running chat application's window, at
// most once. It binds the conversation, writes and reads back the draft, checks the whole
// binding again right before the send, posts one send (the composer's AXConfirm, else one
// Return) and reports what new evidence in the conversation proves afterwards.
#pragma once

#include "base/json.h"
#include "engine/core/operation_context.h"
#include "base/clock.h"
#include "platform/desktop/desktop.h"

namespace orvanel::engine {

// The handler of the "message_send" row: checks the completion, then sends through the
// context's desktop with the engine's clock as the harness clock.
Json messageSend(OperationContext& context, const Json& request);

// The send on `desktop`. Every wait and the verification times run on the desktop's clock;
// "benchmark_start_uptime_ns" is compared with `harnessClock`, the monotonic clock an
// outside measurement shares. Never throws; every outcome is a result envelope. A failure
// after a send may have been posted carries "commit_dispatched" true and "retry_safe" false.
Json sendMessage(platform::Desktop& desktop, Clock& harnessClock, const Json& request);

}  // namespace orvanel::engine
