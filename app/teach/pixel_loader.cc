// The busy indicator's layout, animations and counter.
#include "app/teach/pixel_loader.h"

#include <charconv>
#include <cmath>

#include "app/draw/animation.h"

namespace orvanel::app {

namespace {

constexpr TextStyle kTextStyle{13, FontWeight::kMedium, false};

// `value` with one decimal, formatted without the locale.
std::string oneDecimal(double value) {
  char text[64];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  // A value too long for the buffer makes to_chars report an error, and the text falls back to
  // zero.
  return error == std::errc() ? std::string(text, end) : std::string("0.0");
}

}  // namespace

void PixelLoader::start(const TextMeasurer& measurer, const std::string& text, double height,
                        std::optional<double> windowScale, std::optional<double> screenScale) {
  started_ = clock_.monotonicNow();
  textScale_ = windowScale.value_or(screenScale.value_or(2.0));
  text_ = text;
  textWidth_ = std::ceil(measurer.width(text, kTextStyle)) + 2;
  // One line's height is the font's ascender less its descender.
  const double lineHeight = std::ceil(measurer.height(" ", kTextStyle, 1e6)) + 2;
  // Centres the line vertically: a height of 22 and a line height of 18 put it at y = 2.
  textFrame_ = {kTextX, (height - lineHeight) * 0.5, textWidth_, lineHeight};
  counterFrame_ = {kTextX + textWidth_ + kCounterGap, (height - kCounterHeight) * 0.5,
                   kCounterWidth, kCounterHeight};
  running_ = true;
  // Fixed for the whole run, so a later `setReduceMotion` takes effect only at the next start.
  animating_ = !reduceMotion_;
}

void PixelLoader::stop() {
  // Only the stop that ends a run records the time; a repeated stop leaves the final count
  // unchanged.
  if (running_) stopped_ = clock_.monotonicNow();
  running_ = false;
  animating_ = false;
}

// Ignores `stopped_` and keeps growing after a stop, so callers check `animating_` first.
double PixelLoader::secondsSinceStart() const {
  return std::chrono::duration<double>(clock_.monotonicNow() - started_).count();
}

std::string PixelLoader::counterText(double seconds) {
  if (seconds < 60) return oneDecimal(seconds) + "s";
  // Whole minutes are split off and the remainder keeps its decimal: 125 s gives 2 minutes and 5.0
  // s.
  const long long minutes = static_cast<long long>(std::floor(seconds / 60));
  return std::to_string(minutes) + "m " + oneDecimal(std::fmod(seconds, 60.0)) + "s";
}

std::string PixelLoader::counterText() const {
  // Before the first start both times are still their equal defaults, so the count is zero.
  const MonotonicTime end = running_ ? clock_.monotonicNow() : stopped_;
  // The counter moves by its 0.1 s tick, counted in whole ticks so no rounding drifts it.
  const auto ticks =
      std::chrono::duration_cast<std::chrono::milliseconds>(end - started_).count() / 100;
  // Integer division drops the unfinished tick: 4,270 ms is 42 ticks, shown as "4.2s".
  return counterText(static_cast<double>(ticks) / 10.0);
}

std::vector<std::vector<std::string>> PixelLoader::cellAnimationKeys() const {
  return std::vector<std::vector<std::string>>(
      kDelays.size(), animating_ ? std::vector<std::string>{"pulse"} : std::vector<std::string>{});
}

std::vector<std::string> PixelLoader::shimmerAnimationKeys() const {
  return animating_ ? std::vector<std::string>{"shimmer"} : std::vector<std::string>{};
}

double PixelLoader::cellOpacity(int index) const {
  if (!animating_ || index < 0 || index >= static_cast<int>(kDelays.size())) return kRestingOpacity;
  // Each pixel runs on its own shifted time: 0.2 s after the start, the pixel with delay 0.27
  // still rests while the one with delay 0 is well into its pulse.
  const double elapsed = secondsSinceStart() - kDelays[static_cast<std::size_t>(index)];
  if (elapsed < 0) return kRestingOpacity;  // the pulse has not begun yet
  // The easing bends the time of the whole cycle before the key frames are applied, not each leg
  // separately.
  const double phase = draw::TimingCurve::easeInEaseOut().ease(
      std::fmod(elapsed, kPulseDuration) / kPulseDuration);
  // Key frames 0.15, 1, 0.15 at key times 0, 0.3, 1.
  if (phase <= 0.3) return kRestingOpacity + (1 - kRestingOpacity) * phase / 0.3;
  // Falls from 1 back to the resting opacity, so the next cycle begins without a jump. An eased
  // phase of 0.65 is halfway down: 1 - 0.85 * 0.5 = 0.575.
  return 1 - (1 - kRestingOpacity) * (phase - 0.3) / 0.7;
}

std::array<double, 3> PixelLoader::shimmerLocations() const {
  if (!animating_) return kShimmerFrom;
  // The sweep is linear and repeats: 0.7 s in, the phase is 0.5 and the stops are 0.35, 0.5 and
  // 0.65.
  const double phase = std::fmod(secondsSinceStart(), kShimmerDuration) / kShimmerDuration;
  std::array<double, 3> stops{};
  for (std::size_t i = 0; i < stops.size(); ++i)
    stops[i] = kShimmerFrom[i] + (kShimmerTo[i] - kShimmerFrom[i]) * phase;
  return stops;
}

draw::Color PixelLoader::labelColor() const {
  return dark_ ? draw::Color{1, 1, 1, 0.85} : draw::Color{0, 0, 0, 0.85};
}

draw::Color PixelLoader::tertiaryColor() const {
  return dark_ ? draw::Color{1, 1, 1, 0.25} : draw::Color{0, 0, 0, 0.26};
}

}  // namespace orvanel::app
