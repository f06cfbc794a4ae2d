// PointingOverlay: the glowing line of the pointing stroke over every screen. The model
// keeps one panel per screen frame (window coordinates: origin at the main screen's
// bottom-left, y up), the main screen's top edge, and each panel's path in its own
// coordinates; a presenter puts the panels on screen. Used on the loop thread.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/geometry/geometry.h"

namespace orvanel::app::screen {

using platform::Point;
using platform::Rect;

// Shows the panels of an overlay; the GTK presenter in the app, none in tests.
class OverlayPresenter {
 public:
  virtual ~OverlayPresenter() = default;
  // The frames of the screens, the main one first, in window coordinates.
  virtual std::vector<Rect> screenFrames() = 0;
  // Makes and shows (without activating anything) one panel per frame.
  virtual void showPanels(const std::vector<Rect>& frames) = 0;
  // Redraws panel `index` with its path (panel coordinates, y up).
  virtual void drawPath(std::size_t index, const std::vector<Point>& path) = 0;
  // Takes every panel off the screen and forgets it.
  virtual void removePanels() = 0;
};

class PointingOverlay {
 public:
  // With `screenFrames` the panels use those frames instead of the presenter's screens.
  // Panels go on screen only when `presentsWindows` and there is a presenter (which must
  // outlive the overlay).
  explicit PointingOverlay(bool presentsWindows = true,
                           std::optional<std::vector<Rect>> screenFrames = std::nullopt,
                           OverlayPresenter* presenter = nullptr);

  // Makes the panels when there are none, then draws the stroke (global top-left points)
  // on every panel. An empty stroke clears the line and keeps the panels.
  void show(const std::vector<Point>& points);
  // Takes the panels off the screen and forgets them; mainTop keeps its value.
  void hide();

  const std::vector<Rect>& frames() const { return frames_; }
  const std::vector<std::vector<Point>>& paths() const { return paths_; }
  double mainTop() const { return mainTop_; }
  bool presentsWindows() const { return presentsWindows_; }

 private:
  void prepare();

  const bool presentsWindows_;
  const std::optional<std::vector<Rect>> screenFrames_;
  OverlayPresenter* presenter_;
  std::vector<Rect> frames_;
  std::vector<std::vector<Point>> paths_;
  double mainTop_ = 0;
};

}  // namespace orvanel::app::screen
