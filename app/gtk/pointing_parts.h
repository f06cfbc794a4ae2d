// The shell's pointing neighbours made real: the pointing capture in the shell's snapshot
// form, and the stroke overlay on the GTK presenter.
#pragma once

#include "app/gtk/pointing_overlay_window.h"
#include "app/ports/neighbours.h"
#include "app/screen/pointed_context.h"
#include "app/screen/pointing_overlay.h"

namespace orvanel::app::gtk {

// The snapshot's context: {"text": the "[what you circled]" note, "images": the JPEG
// pictures, each base64 without line breaks, in display order}.
Json pointedContextJson(const screen::PointedSnapshot& snapshot);

class PointedCapture final : public ports::PointedContextPort {
 public:
  // `loop` and `desktop` (which takes calls from several threads) outlive the capture.
  PointedCapture(MainLoop& loop, platform::Desktop& desktop)
      : frames_(desktop), inner_(loop, desktop, frames_) {}
  void capture(ports::Rect rect, std::function<void(ports::PointedSnapshot)> completion) override;
  void cancel() override { inner_.cancel(); }

 private:
  screen::DesktopFrameSource frames_;
  screen::PointedContext inner_;
};

class StrokeOverlay final : public ports::PointingOverlayPort {
 public:
  void show(const std::vector<ports::Point>& points) override { overlay_.show(points); }
  void hide() override { overlay_.hide(); }

 private:
  GtkOverlayPresenter presenter_;
  screen::PointingOverlay overlay_{true, std::nullopt, &presenter_};
};

}  // namespace orvanel::app::gtk
