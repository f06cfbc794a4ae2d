/*
 * Runs a handler against a narrowed desktop view, then lets what that view recorded decide whether
 * the reply stands. The handler gets a copy of the context that differs only in its desktop.
 * Refusals are read after the handler returns, and one is enough to replace the whole reply.
 */
#include "engine/core/handler_run.h"

#include <string>

#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {

Json runHandler(const Operation& row, OperationContext& context, const Json& request) {
  DesktopView view = context.desktop.narrowed(row.desktop);
  OperationContext limited{context.environment, context.folders,      context.clock,
                           view,                context.operations,   context.desktopState,
                           context.browserState, context.reliability, context.dispatch};
  Json reply = row.handler(limited, request);
  // Asks for the backend already chosen, so an operation that never touched the desktop does not
  // cause one to be created here.
  platform::Desktop* backend = context.desktop.chosenBackend();
  if (backend != nullptr && backend->takeAccessibilityEnabledNow() && reply.is_object())
    reply["accessibility_enabled_now"] = true;
  const platform::DesktopFacets refused = view.refused();
  if (refused.empty()) return reply;
  std::string facets;
  for (platform::DesktopFacet facet : platform::kEveryDesktopFacet) {
    if (!refused.contains(facet)) continue;
    if (!facets.empty()) facets += ", ";
    facets += platform::facetName(facet);
  }
  return failure("internal_error", "operation " + std::string(row.name) +
                                       " reached desktop facets its row does not name: " + facets);
}

}  // namespace orvanel::engine
