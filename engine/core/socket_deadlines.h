// The socket deadline rules of the operations that may run longer than the default 30
// seconds (or must answer sooner). Rows name them; the service and its client both wait
// this long.
#pragma once

#include "base/json.h"

namespace orvanel::engine {

inline constexpr int kDefaultDeadlineSeconds = 30;

// 20 seconds: a browser start gives up well before the default.
int profileStartDeadline(const Json& request);

// By the integer "timeout_ms": 2 below 101, else min(timeout, 30000) / 1000 + 2; 7
// without one.
int settleDeadline(const Json& request);

// By the integer "duration_ms": max(30, min(max(duration, 1), 30000) / 1000 + 5); 30
// without one.
int watchDeadline(const Json& request);

// By the integer "timeout_ms": max(30, min(max(timeout, 1), 60000) / 1000 + 5); 30
// without one.
int waitDeadline(const Json& request);

}  // namespace orvanel::engine
