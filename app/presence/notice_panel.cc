// The notice's placement and its replaceable hide.
#include "app/presence/notice_panel.h"

#include <algorithm>
#include <chrono>

#include "app/presence/glow_pill.h"
#include "app/draw/rects.h"
#include "app/draw/text_case.h"

namespace orvanel::app::presence {

namespace {
constexpr double kLongestDelay = 1e9;  // seconds, well inside the nanosecond clock's range
}  // namespace

Panel::Panel(MainLoop& loop, const draw::Screens& screens, PanelHost& window, LineCounter countLines)
    : loop_(loop), screens_(screens), window_(window), countLines_(std::move(countLines)) {
  if (!countLines_) countLines_ = noticeBodyLines;
  window_.setContentSize(kWidth, kHeight);
  window_.setIgnoresMouse(true);
}

Panel::~Panel() { cancelHide(); }

void Panel::show(const std::string& title, const std::string& body,
                 std::optional<double> hideAfter) {
  title_ = draw::upperCased(title);
  body_ = body;
  const double previousHeight = height();
  lines_ = std::min(countLines_(body_), kMaxBodyLines);
  window_.setContentSize(kWidth, height());
  if (const std::optional<draw::Screen> main = screens_.mainScreen()) {
    const draw::Rect& visible = main->visibleFrame;
    const double top = std::min(draw::maxY(visible) - kTopGap, GlowPill::bottomEdge(*main) - kPillGap);
    origin_ = {draw::midX(visible) - kWidth / 2, top - height()};
  } else {
    // Where it was: the same top.
    origin_.y += previousHeight - height();
  }
  window_.setOrigin(origin_);
  window_.setNeedsDisplay();
  window_.orderFront();
  cancelHide();
  if (hideAfter) hide(*hideAfter);
}

void Panel::hide(double seconds) {
  cancelHide();
  // A delay that is not a positive number hides on the next turn; one past about 31 years
  // waits that long, which the nanosecond clock can still count.
  const double bounded = seconds > 0 ? std::min(seconds, kLongestDelay) : 0.0;
  const auto delay = std::chrono::round<Duration>(std::chrono::duration<double>(bounded));
  hideDue_ = loop_.clock().monotonicNow() + delay;
  // The task is cancelled by the next request and by the destructor, so `this` is alive.
  hideTask_ = loop_.runAfter(delay, [this] {
    hideTask_.reset();
    hideDue_.reset();
    window_.orderOut();
  });
}

void Panel::cancelHide() {
  if (hideTask_) loop_.cancel(*hideTask_);
  hideTask_.reset();
  hideDue_.reset();
}

}  // namespace orvanel::app::presence
