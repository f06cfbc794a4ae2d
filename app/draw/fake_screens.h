// FakeScreens: screens set by a test or the probe, with a pointer it moves itself.
#pragma once

#include <utility>
#include <vector>

#include "app/draw/screens.h"

namespace orvanel::app::draw {

class FakeScreens final : public Screens {
 public:
  FakeScreens() = default;
  explicit FakeScreens(std::vector<Screen> screens) : screens_(std::move(screens)) {}

  std::vector<Screen> screens() const override { return screens_; }
  Point pointer() const override { return pointer_; }

  // Replaces the screens and tells every observer.
  void setScreens(std::vector<Screen> screens) {
    screens_ = std::move(screens);
    notifyChanged();
  }
  void setPointer(Point point) { pointer_ = point; }

 private:
  std::vector<Screen> screens_;
  Point pointer_;
};

// A screen whose visible area is its whole frame.
inline Screen plainScreen(Rect frame, std::optional<int> number = std::nullopt) {
  Screen screen;
  screen.frame = frame;
  screen.visibleFrame = frame;
  screen.number = number;
  return screen;
}

}  // namespace orvanel::app::draw
