// PixelLoader: the one-line busy indicator of the teaching card: a 3 × 3 grid of small
// square pixels pulsing in a ripple from the middle-left pixel, a status text with a light
// band sweeping across it, and a counter of the seconds since it started ("4.2s",
// "2m 5.0s"). This model keeps the layout, the colours of the light or dark appearance, the
// running animations and the counter on the loop's monotonic clock; a view draws it from
// `cellOpacity` and `shimmerLocations` at the frame's time. Loop thread only.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/core/loop/main_loop.h"
#include "app/draw/layer.h"
#include "app/teach/skill_list.h"

namespace orvanel::app {

class PixelLoader {
 public:
  static constexpr double kCell = 4;
  static constexpr double kPitch = kCell + 1.5;
  static constexpr double kGrid = 3 * kCell + 3;
  static constexpr double kTextX = 25;
  static constexpr double kCounterGap = 10;
  static constexpr double kCounterWidth = 80;
  static constexpr double kCounterHeight = 16;
  static constexpr double kRestingOpacity = 0.15;
  static constexpr double kPulseDuration = 0.65;
  static constexpr double kShimmerDuration = 1.4;
  static constexpr double kTick = 0.1;
  // Each pixel's pulse starts 0.09 s per step of grid distance from the middle-left pixel;
  // row by row from the top.
  static constexpr std::array<double, 9> kDelays{0.09, 0.18, 0.27, 0.0, 0.09,
                                                 0.18, 0.09, 0.18, 0.27};
  // The shimmer's three gradient stops before and after one sweep.
  static constexpr std::array<double, 3> kShimmerFrom{-0.3, -0.15, 0};
  static constexpr std::array<double, 3> kShimmerTo{1.0, 1.15, 1.3};

  explicit PixelLoader(const Clock& clock) : clock_(clock) {}

  // Lays out the text and the counter for `text` in a view `height` points high, restarts
  // the counter and, unless motion is reduced, the pulse and the shimmer. The text is drawn
  // at the window's backing scale, else the screen's, else 2. Starting while running
  // replaces the run.
  void start(const TextMeasurer& measurer, const std::string& text, double height = 22,
             std::optional<double> windowScale = std::nullopt,
             std::optional<double> screenScale = std::nullopt);
  // The counter and the animations stop; text, layout and the last count stay.
  void stop();

  // The desktop's appearance; the colours change at once, also while running.
  void setDark(bool dark) { dark_ = dark; }
  bool dark() const { return dark_; }
  // Read at each start: with reduced motion the pixels rest and the text stands still.
  void setReduceMotion(bool reduce) { reduceMotion_ = reduce; }

  bool running() const { return running_; }
  const std::string& text() const { return text_; }
  // The text's width plus its margin (2 points).
  double textWidth() const { return textWidth_; }
  // The shimmer's (the text's) and the counter's frames in the view, y growing downwards.
  draw::Rect textFrame() const { return textFrame_; }
  draw::Rect counterFrame() const { return counterFrame_; }
  double counterX() const { return counterFrame_.x; }
  double contentWidth() const { return counterX() + 58; }
  double textScale() const { return textScale_; }

  // The counter as last updated by its 0.1 s tick.
  std::string counterText() const;
  // "%.1fs" below a minute, "%dm %.1fs" from one on, in the C locale whatever the process's.
  static std::string counterText(double seconds);

  // The keys of the animations running on each pixel ("pulse") and on the shimmer ("shimmer").
  std::vector<std::vector<std::string>> cellAnimationKeys() const;
  std::vector<std::string> shimmerAnimationKeys() const;
  // The pixel's opacity and the shimmer's stops at the clock's current time.
  double cellOpacity(int index) const;
  std::array<double, 3> shimmerLocations() const;

  // Pixels in the label colour; the shimmer's stops tertiary, label, tertiary.
  draw::Color cellColor() const { return labelColor(); }
  std::array<draw::Color, 3> shimmerColors() const {
    return {tertiaryColor(), labelColor(), tertiaryColor()};
  }
  draw::Color labelColor() const;
  draw::Color tertiaryColor() const;

 private:
  double secondsSinceStart() const;

  const Clock& clock_;
  bool running_ = false;
  bool animating_ = false;
  bool dark_ = false;
  bool reduceMotion_ = false;
  std::string text_;
  double textWidth_ = 0;
  double textScale_ = 2;
  draw::Rect textFrame_{kTextX, 0, 0, 0};
  draw::Rect counterFrame_{kTextX + kCounterGap, 0, kCounterWidth, kCounterHeight};
  MonotonicTime started_{};
  MonotonicTime stopped_{};
};

}  // namespace orvanel::app
