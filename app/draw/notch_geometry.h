// NotchGeometry and NotchHover: where the pill sits around a screen's camera housing, and
// when a pointer resting over it opens the pill. Plain values; the screen is read through
// the Screens seam's description, so a housing injected there passes the same path.
#pragma once

#include <optional>

#include "app/draw/screens.h"

namespace orvanel::app::draw {

struct NotchGeometry {
  Rect screen;  // the screen's frame
  Rect closed;  // the housing, flush with the screen's top
  Rect open;    // the expanded pill, centred on the housing, flush with the top

  // The geometry of a screen with a housing; none when the top inset is not positive, an
  // area is missing, or the gap between the areas is empty, wider than the screen or
  // reaches past its left or right edge.
  static std::optional<NotchGeometry> make(const Rect& screen, double safeTop, const std::optional<Rect>& left,
                                           const std::optional<Rect>& right);
  static std::optional<NotchGeometry> read(const Screen& screen);

  friend bool operator==(const NotchGeometry& a, const NotchGeometry& b);
};

inline constexpr double kNotchOpenDelay = 0.25;
inline constexpr double kNotchCloseDelay = 0.4;

// The hover debouncer: the pointer must stay inside for 0.25 s before the hover opens, and
// outside for 0.4 s before it closes; a sample on the other side restarts the run.
struct NotchHover {
  bool open = false;
  std::optional<double> entered;
  std::optional<double> left;

  // True: open now; false: close now; none: no change. `now` is monotonic seconds.
  std::optional<bool> update(bool inside, double now);
};

}  // namespace orvanel::app::draw
