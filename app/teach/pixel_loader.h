// PixelLoader: the one-line busy indicator of the teaching card: a 3 × 3 grid of small
// square pixels, a status text and a counter of the seconds since it started ("4.2s",
// "2m 5.0s"). This model keeps the text, the layout and the counter on the loop's clock;
// the card's view draws it with the pixels at rest. Loop thread only.
#pragma once

#include <optional>
#include <string>

#include "app/core/loop/main_loop.h"
#include "app/teach/skill_list.h"

namespace orvanel::app {

class PixelLoader {
 public:
  static constexpr double kCell = 4;
  static constexpr double kPitch = kCell + 1.5;
  static constexpr double kGrid = 3 * kCell + 3;
  static constexpr double kTextX = 25;

  explicit PixelLoader(const Clock& clock) : clock_(clock) {}

  // Lays out the text and restarts the counter.
  void start(const TextMeasurer& measurer, const std::string& text);
  // The counter stops; text and layout stay.
  void stop();

  bool running() const { return running_; }
  const std::string& text() const { return text_; }
  // The text's width plus its margin (2 points).
  double textWidth() const { return textWidth_; }
  double counterX() const { return kTextX + textWidth_ + 10; }
  double contentWidth() const { return counterX() + 58; }
  // "%.1fs" below a minute, "%dm %.1fs" from one on, of the seconds since the start.
  std::string counterText() const;
  static std::string counterText(double seconds);

 private:
  const Clock& clock_;
  bool running_ = false;
  std::string text_;
  double textWidth_ = 0;
  MonotonicTime started_{};
  MonotonicTime stopped_{};
};

}  // namespace orvanel::app
