// DesktopView: the part of the engine's desktop a handler may reach, the facets its row
// names (Operation::desktop). The backend itself is still the engine's one DesktopSource,
// chosen at its first use.
#pragma once

#include <optional>

#include "base/json.h"
#include "base/result.h"
#include "engine/core/desktop_source.h"
#include "engine/core/operation.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/desktop_facets.h"
#include "platform/desktop/limited_desktop.h"

namespace orvanel::engine {

class DesktopView {
 public:
  // A view of `facets` of the desktop `source` holds; `source` must outlive this.
  DesktopView(DesktopSource& source, platform::DesktopFacets facets)
      : source_(source), facets_(facets) {}
  DesktopView(const DesktopView&) = delete;
  DesktopView& operator=(const DesktopView&) = delete;

  // The desktop as DesktopSource::desktop() answers it (chosen at the first call, the same
  // failure at every call), limited to the view's facets: a call of any other facet is
  // answered as no desktop answers it and counts in refused(). A view of every facet
  // answers the backend itself.
  Result<platform::Desktop*> desktop();

  // The whole backend once the source has chosen it (DesktopSource::chosen), else nullptr.
  platform::Desktop* chosenBackend() const { return source_.chosen(); }

  // The facets this view's desktop was asked for without naming them; empty while none.
  platform::DesktopFacets refused() const;

  // A view of the same desktop limited to those of this view's facets that `facets` names.
  DesktopView narrowed(platform::DesktopFacets facets) const {
    return DesktopView(source_, facets_ & facets);
  }

 private:
  DesktopSource& source_;
  const platform::DesktopFacets facets_;
  std::optional<platform::LimitedDesktop> limited_;
};

}  // namespace orvanel::engine
