// Attachment to browsers the engine did not start: "web_attach" (an endpoint's page count,
// or the running Chromium-family and other supported browsers) and "browser_background" (a
// background accessibility snapshot of one named browser). They stand here because they
// use both browser control and the desktop's target collection.
#pragma once

#include <span>

#include "base/json.h"
#include "engine/core/operation.h"
#include "engine/core/operation_context.h"

namespace orvanel::engine {

// The rows of the two operations.
std::span<const Operation> browserAttachmentOperations();

Json webAttach(OperationContext& context, const Json& request);
Json browserBackground(OperationContext& context, const Json& request);

}  // namespace orvanel::engine
