// The page-extraction operations "web_harvest", "web_network", "web_media", "web_batch"
// and "web_plugin". Each answers a result envelope and never throws; none keeps state but
// the page's DevTools session.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "engine/core/operation_context.h"

namespace orvanel::engine {

// Evaluates `expression` in the request's page (by value, side effects allowed, promises
// awaited) and answers its value when it is an array or object whose compact sorted JSON
// fits "max_bytes" (default 4 MiB, clamped to 1 ... 8 MiB). Failures: "<operation>_failed"
// with the error's text, or "browser_result_too_large".
Json boundedWebValue(OperationContext& context, const Json& request, const std::string& expression,
                     std::string_view operation);

Json webHarvest(OperationContext& context, const Json& request);
Json webNetwork(OperationContext& context, const Json& request);
Json webMedia(OperationContext& context, const Json& request);
Json webBatch(OperationContext& context, const Json& request);
Json webPlugin(OperationContext& context, const Json& request);

}  // namespace orvanel::engine
