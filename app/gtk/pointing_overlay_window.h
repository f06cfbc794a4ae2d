// The stroke overlay on screen: one transparent popup per monitor, above everything, that
// takes neither focus nor clicks, drawn with the overlay's cairo drawing.
#pragma once

#include <memory>
#include <vector>

#include "app/screen/pointing_overlay.h"

namespace orvanel::app::gtk {

class GtkOverlayPresenter final : public screen::OverlayPresenter {
 public:
  GtkOverlayPresenter();
  ~GtkOverlayPresenter() override;
  GtkOverlayPresenter(const GtkOverlayPresenter&) = delete;
  GtkOverlayPresenter& operator=(const GtkOverlayPresenter&) = delete;

  // The default display's monitors in its order, the first as the main screen, in window
  // coordinates (origin at the main monitor's bottom-left, y up).
  std::vector<screen::Rect> screenFrames() override;
  void showPanels(const std::vector<screen::Rect>& frames) override;
  void drawPath(std::size_t index, const std::vector<screen::Point>& path) override;
  void removePanels() override;

  struct Panel;

 private:
  std::vector<std::unique_ptr<Panel>> panels_;
};

}  // namespace orvanel::app::gtk
