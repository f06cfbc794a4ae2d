// The stroke overlay's model.
#include "app/screen/pointing_overlay.h"

#include "app/screen/pointing_geometry.h"

namespace orvanel::app::screen {

// Holds the stroke as one path per screen frame and passes it to the presenter when windows are
// wanted. show() builds the frames on first use and hide() drops them, so changed screens are
// noticed only by the first show() after a hide().
PointingOverlay::PointingOverlay(bool presentsWindows,
                                 std::optional<std::vector<Rect>> screenFrames,
                                 OverlayPresenter* presenter)
    : presentsWindows_(presentsWindows),
      screenFrames_(std::move(screenFrames)),
      presenter_(presenter) {}

void PointingOverlay::prepare() {
  std::vector<Rect> frames;
  if (screenFrames_) {
    frames = *screenFrames_;
  } else if (presenter_ != nullptr) {
    frames = presenter_->screenFrames();
  }
  // The frame list stays empty here, so the next show() asks again.
  if (frames.empty()) {
    mainTop_ = 0;
    return;
  }
  mainTop_ = frames.front().y + frames.front().height;
  frames_ = frames;
  paths_.assign(frames_.size(), {});
  if (presentsWindows_ && presenter_ != nullptr) presenter_->showPanels(frames_);
}

void PointingOverlay::show(const std::vector<Point>& points) {
  if (frames_.empty()) prepare();
  for (std::size_t i = 0; i < frames_.size(); ++i) {
    std::vector<Point> path;
    path.reserve(points.size());
    for (const Point& point : points) {
      const Point flipped = PointingGeometry::cocoa(point, mainTop_);
      // With mainTop 1080 and a frame at (1920, 0), the global point (2000, 100) flips to (2000,
      // 980) and lands at (80, 980).
      path.push_back(Point{flipped.x - frames_[i].x, flipped.y - frames_[i].y});
    }
    paths_[i] = std::move(path);
    if (presentsWindows_ && presenter_ != nullptr) presenter_->drawPath(i, paths_[i]);
  }
}

void PointingOverlay::hide() {
  // The panels go before the lists are cleared, since this test reads frames_.
  if (presentsWindows_ && presenter_ != nullptr && !frames_.empty()) presenter_->removePanels();
  frames_.clear();
  paths_.clear();
}

}  // namespace orvanel::app::screen
