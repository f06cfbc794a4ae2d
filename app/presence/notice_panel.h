// Panel: the app's small floating notice, a dark rounded card near the top centre of the
// main screen, below the pill, with a short upper-case title over a body of three lines,
// growing to fit a longer body up to eight. Its window never takes the focus and lets
// clicks pass through, so it can appear over any app.
// `show` and `hide` replace whatever hide was pending, so only the latest request takes
// effect. Loop thread only.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "app/core/loop/main_loop.h"
#include "app/presence/notice_body.h"
#include "app/presence/panel_host.h"
#include "app/draw/screens.h"

namespace orvanel::app::presence {

class Panel {
 public:
  static constexpr double kWidth = 460;
  // The card's height with a body of up to kBodyLines lines; each further line, up to
  // kMaxBodyLines, adds kBodyLineHeight.
  static constexpr double kHeight = 112;
  static constexpr double kCornerRadius = 18;
  static constexpr double kInsetX = 20;
  static constexpr double kInsetY = 16;
  static constexpr double kSpacing = 6;
  static constexpr double kTitleSize = 12;
  static constexpr double kBodySize = kNoticeBodySize;
  static constexpr double kBodyWidth = kNoticeBodyWidth;
  static constexpr int kBodyLines = 3;
  static constexpr int kMaxBodyLines = 8;
  static constexpr double kBodyLineHeight = 20;
  // The window's top lies this far below the top of the main screen's work area, and at
  // least kPillGap below the pill's lower edge, so that it never covers the pill, its
  // caption or its typing field.
  static constexpr double kTopGap = 34;
  static constexpr double kPillGap = 8;

  // How many lines a body takes when wrapped at the body's width in its font.
  using LineCounter = std::function<int(const std::string& body)>;

  // Sets the window up (fixed size, clicks passing through); nothing is shown and no hide
  // is pending. `loop`, `screens` and `window` must outlive the panel. Without a counter the
  // body is measured in the notice's own font.
  Panel(MainLoop& loop, const draw::Screens& screens, PanelHost& window, LineCounter countLines = {});
  ~Panel();
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  // Shows `title` upper-cased over `body`, placed on the main screen when there is one (else
  // where it last was), in front without taking the focus. Cancels any pending hide and,
  // with `hideAfter`, schedules one that many seconds later.
  void show(const std::string& title, const std::string& body,
            std::optional<double> hideAfter = std::nullopt);
  // Cancels any pending hide and schedules one after `seconds` (0: on the loop's next turn).
  void hide(double seconds);

  bool shown() const { return window_.isVisible(); }
  const std::string& title() const { return title_; }
  const std::string& body() const { return body_; }
  // The lines the body takes as laid out: at most kMaxBodyLines, the rest cut.
  int lines() const { return lines_; }
  // The card's height for those lines.
  double height() const { return kHeight + std::max(lines_ - kBodyLines, 0) * kBodyLineHeight; }
  // The window's bottom-left corner in screen coordinates (y up).
  draw::Point origin() const { return origin_; }
  // When the pending hide runs, on the loop's clock; none when nothing is pending.
  std::optional<MonotonicTime> hideDue() const { return hideDue_; }

 private:
  void cancelHide();

  MainLoop& loop_;
  const draw::Screens& screens_;
  PanelHost& window_;
  LineCounter countLines_;
  std::string title_;
  std::string body_;
  int lines_ = 0;
  draw::Point origin_;
  std::optional<TaskId> hideTask_;
  std::optional<MonotonicTime> hideDue_;
};

}  // namespace orvanel::app::presence
