// Screens: the displays every on-screen window is placed on, in the app's screen
// coordinates: points, origin at the bottom-left corner of the main screen, y growing
// upwards. Only a toolkit backend knows that its display counts from the top; models and
// their tests see this seam alone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/geometry/geometry.h"

namespace orvanel::app::draw {

using platform::Point;
using platform::Rect;

struct Screen {
  Rect frame;
  Rect visibleFrame;          // the frame without panels and docks (the work area)
  std::optional<int> number;  // the display's number, when it has one
  // The height of a camera housing at the top; 0 without one.
  double topSafeAreaInset = 0;
  // The free strips left and right of a camera housing, when there is one.
  std::optional<Rect> auxiliaryTopLeftArea;
  std::optional<Rect> auxiliaryTopRightArea;
};

// Keeps a change handler registered for as long as it lives.
class ScreensObservation {
 public:
  ScreensObservation() = default;
  explicit ScreensObservation(std::function<void()> remove) : remove_(std::move(remove)) {}
  ScreensObservation(ScreensObservation&& other) noexcept : remove_(std::exchange(other.remove_, {})) {}
  ScreensObservation& operator=(ScreensObservation&& other) noexcept;
  ~ScreensObservation();

 private:
  std::function<void()> remove_;
};

class Screens {
 public:
  Screens();
  virtual ~Screens();
  Screens(const Screens&) = delete;
  Screens& operator=(const Screens&) = delete;

  // The screens in the platform's order; the first is the main screen. Empty when the
  // display has none.
  virtual std::vector<Screen> screens() const = 0;
  // Where the pointer is.
  virtual Point pointer() const = 0;

  // The first screen, if any.
  std::optional<Screen> mainScreen() const;
  // The screen whose frame holds `point` (edges included, the first such), else none.
  std::optional<Screen> screenContaining(Point point) const;

  // `handler` runs on the main loop after the screens, their frames or their work areas
  // changed, until the observation is dropped. An observation may outlive the screens.
  [[nodiscard]] ScreensObservation observe(std::function<void()> handler);

 protected:
  // Raises every registered handler (backends call this).
  void notifyChanged();

 private:
  struct Observers;
  std::shared_ptr<Observers> observers_;
};

}  // namespace orvanel::app::draw
