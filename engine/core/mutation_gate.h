// The mutation gate's rules: which operations are mutating, when a benchmark heartbeat
// refuses them, the test-only delay, and whether a reply's effect may already have
// happened. the engine applies them around every handler.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/environment.h"
#include "base/json.h"
#include "engine/core/operation.h"

namespace orvanel::engine {

// The heartbeat rule for a mutating request at wall-clock time `nowNs` (nanoseconds since
// the epoch; a negative value counts as 0). Nothing unless "benchmark_heartbeat_required"
// is the boolean true; then the "stale_benchmark_heartbeat" failure when
// "benchmark_heartbeat_wall_ns" is unreadable (uint64Value), lies in the future or is
// more than 2 s old (exactly 2 s is still fresh).
std::optional<Json> heartbeatRefusal(const Json& request, std::int64_t nowNs);

// Milliseconds to sleep before the gate: only with ORVANEL_TEST_MODE exactly "1" and an
// integer "test_delay_ms" from 1 to 5000; otherwise 0.
int testDelayMilliseconds(const Json& request, const Environment& environment);

// Whether the effect of a request to the mutating operation `row` may have been sent: the
// reply's boolean "commit_dispatched" when it has one; else false for a reply whose "ok"
// is not true; else mayHaveEffect (a dry run has none; an optional effect needs its
// allowing boolean).
bool commitMayHaveBeenDispatched(const Operation& row, const Json& request, const Json& response);

// The "post_commit_audit_unavailable" failure that replaces a reply whose result record
// was not stored; it carries the reply under "operation_response".
Json postCommitAuditFailure(const Operation& row, const Json& request, const Json& response);

// The "audit_unavailable" failure of a request whose intent record was not stored:
// "local audit intent could not be persisted; write refused", followed by ": " and
// `reason` when there is one (AuditLog::unwritableReason).
Json auditIntentFailure(const std::string& reason = "");

}  // namespace orvanel::engine
