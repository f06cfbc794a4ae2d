// The engine's own operations: "ping", "route", "doctor" and "audit_read".
#pragma once

#include <span>

#include "engine/core/operation.h"
#include "engine/core/operation_context.h"

namespace orvanel::engine {

std::span<const Operation> coreOperations();

// The process id.
Json ping(OperationContext& context, const Json& request);
// The routing contract's answer for the request's "capability".
Json route(OperationContext& context, const Json& request);
// Permissions, the audit log's state, the engine's folders with those its stores, audit
// log or service would refuse ("folder_problems": one sentence each, naming the folder, the
// rule it breaks and what to do) and the capability list.
Json doctor(OperationContext& context, const Json& request);
// The doctor's answer with the desktop's permissions as given and everything else read
// now; touches no desktop, so any thread may call it.
Json doctorReport(const OperationContext& context, bool accessibility, bool screenRecording);
// The last entries of the audit log (at most "limit", 100 without one).
Json auditRead(OperationContext& context, const Json& request);

}  // namespace orvanel::engine
