// A view wraps the backend only when it leaves some facet out, so the engine's own view of
// every facet answers exactly the backend it always did.
#include "engine/core/desktop_view.h"

#include <string>

#include "engine/core/operation_context.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {

Result<platform::Desktop*> DesktopView::desktop() {
  Result<platform::Desktop*> chosen = source_.desktop();
  if (!chosen.ok() || facets_ == platform::DesktopFacets::all()) return chosen;
  if (!limited_) limited_.emplace(*chosen.value(), facets_);
  return &*limited_;
}

platform::DesktopFacets DesktopView::refused() const {
  return limited_ ? limited_->refused() : platform::DesktopFacets{};
}

Json runHandler(const Operation& row, OperationContext& context, const Json& request) {
  DesktopView view = context.desktop.narrowed(row.desktop);
  OperationContext limited{context.environment, context.folders,      context.clock,
                           view,                context.operations,   context.desktopState,
                           context.browserState, context.reliability, context.dispatch};
  Json reply = row.handler(limited, request);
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
