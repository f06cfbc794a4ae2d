// The busy indicator's layout and counter.
#include "app/teach/pixel_loader.h"

#include <cmath>
#include <cstdio>

namespace orvanel::app {

void PixelLoader::start(const TextMeasurer& measurer, const std::string& text) {
  text_ = text;
  textWidth_ = std::ceil(measurer.width(text, TextStyle{13, FontWeight::kMedium, false})) + 2;
  started_ = clock_.monotonicNow();
  running_ = true;
}

std::string PixelLoader::counterText(double seconds) {
  char text[64];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.1fs", seconds);
  } else {
    const int minutes = static_cast<int>(std::floor(seconds / 60));
    std::snprintf(text, sizeof text, "%dm %.1fs", minutes, std::fmod(seconds, 60.0));
  }
  return text;
}

void PixelLoader::stop() {
  if (running_) stopped_ = clock_.monotonicNow();
  running_ = false;
}

std::string PixelLoader::counterText() const {
  const MonotonicTime end = running_ ? clock_.monotonicNow() : stopped_;
  const double elapsed = std::chrono::duration<double>(end - started_).count();
  return counterText(elapsed);
}

}  // namespace orvanel::app
