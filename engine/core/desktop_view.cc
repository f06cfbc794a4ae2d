// A view wraps the backend only when it leaves some facet out, so the engine's own view of
// every facet answers exactly the backend it always did.
#include "engine/core/desktop_view.h"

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

}  // namespace orvanel::engine
