// The housing's rectangles and the hover debounce.
#include "app/draw/notch_geometry.h"

#include <algorithm>

#include "app/draw/rects.h"

namespace orvanel::app::draw {

std::optional<NotchGeometry> NotchGeometry::make(const Rect& screen, double safeTop, const std::optional<Rect>& left,
                                                 const std::optional<Rect>& right) {
  // The comparison is written negated so that a NaN inset is refused along with zero and negative
  // ones. Both areas must be present before they are dereferenced below.
  if (!(safeTop > 0) || !left || !right) return std::nullopt;
  const double gap = minX(*right) - maxX(*left);
  if (!(gap > 0) || gap > screen.width || minX(screen) > maxX(*left) || minX(*right) > maxX(screen)) {
    return std::nullopt;
  }
  // With areas ending at x 656 and starting at x 856 on a 1512-wide screen, the gap is 200 and the
  // centre 756, so the open pill is 400 wide and starts at x 556.
  const double centre = (maxX(*left) + minX(*right)) * 0.5;
  NotchGeometry geometry;
  geometry.screen = screen;
  geometry.closed = Rect{maxX(*left), maxY(screen) - safeTop, gap, safeTop};
  // An inset of 32 gives 58, so the floor of 62 holds; above an inset of 36 the height follows the
  // inset.
  const double openHeight = std::max(safeTop + 26.0, 62.0);
  double openWidth = gap <= 400.0 ? 400.0 : gap;
  // The gap was checked against the screen's width above, so this cap can't make the pill narrower
  // than the housing.
  if (screen.width <= openWidth) openWidth = screen.width;
  geometry.open = Rect{centre - openWidth * 0.5, maxY(screen) - openHeight, openWidth, openHeight};
  return geometry;
}

std::optional<NotchGeometry> NotchGeometry::read(const Screen& screen) {
  return make(screen.frame, screen.topSafeAreaInset, screen.auxiliaryTopLeftArea, screen.auxiliaryTopRightArea);
}

bool operator==(const NotchGeometry& a, const NotchGeometry& b) {
  return sameRect(a.screen, b.screen) && sameRect(a.closed, b.closed) && sameRect(a.open, b.open);
}

namespace {
// Times arrive as binary fractions (0.35 − 0.1 is a hair under 0.25), so a run that lasted
// the delay to the sample's precision counts as having lasted it.
constexpr double kTimeSlack = 1e-9;
}  // namespace

// After each call exactly one of `entered` and `left` is set, marking the first sample of the
// current run. A change is reported once, on the sample that flips `open`; later samples on the
// same side return none.
std::optional<bool> NotchHover::update(bool inside, double now) {
  if (inside) {
    left.reset();
    if (!entered) entered = now;
    if (!open && now - *entered >= kNotchOpenDelay - kTimeSlack) {
      open = true;
      return true;
    }
    return std::nullopt;
  }
  entered.reset();
  if (!left) left = now;
  if (open && now - *left >= kNotchCloseDelay - kTimeSlack) {
    open = false;
    return false;
  }
  return std::nullopt;
}

}  // namespace orvanel::app::draw
