// The number and point readers.
#include "engine/desktop/request_points.h"

#include <cmath>

#include "base/json_members.h"
#include "engine/desktop/capture_geometry.h"
#include "engine/protocol/argument_readers.h"

namespace orvanel::engine {

std::optional<double> requestNumber(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number()) return value->get<double>();
  // The whole text must be a numeral: "12px" gives nothing, not 12.
  if (value->is_string()) return readFiniteDouble(value->get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<platform::Point> requestPoint(const Json& request, std::string_view xKey,
                                            std::string_view yKey) {
  const std::optional<double> x = requestNumber(jsonMember(request, xKey));
  const std::optional<double> y = requestNumber(jsonMember(request, yKey));
  // requestNumber hands JSON numbers on without a finiteness test, so it is made here; one bad
  // coordinate rejects the pair.
  if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) return std::nullopt;
  return platform::Point{*x, *y};
}

std::optional<platform::Point> requestedPoint(platform::Desktop& desktop, const Json& request) {
  const Json* x = jsonMember(request, "x");
  const Json* y = jsonMember(request, "y");
  // Tested by type and not through requestNumber, so the text "120" is refused here although
  // requestPoint accepts it.
  if (x == nullptr || y == nullptr || !x->is_number() || !y->is_number()) return std::nullopt;
  const platform::Point point{x->get<double>(), y->get<double>()};
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) return std::nullopt;
  // A missing, malformed or off-desktop point gives the same empty answer, so callers cannot tell
  // these cases apart.
  if (!desktopBounds(desktop).contains(point)) return std::nullopt;
  return point;
}

}  // namespace orvanel::engine
