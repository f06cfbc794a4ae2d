#include "app/history-window/journal_color.h"

#include <cmath>
#include <cstdio>

namespace orvanel::app::history_window {

std::string JournalRgb::hex() const {
  const auto byte = [](double channel) { return static_cast<unsigned>(std::lround(channel * 255.0)); };
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(red), byte(green), byte(blue));
  return text;
}

JournalRgb JournalColor::color(std::uint32_t light, std::uint32_t dark, ColorScheme scheme) {
  const std::uint32_t rgb = scheme == ColorScheme::kDark ? dark : light;
  const auto channel = [rgb](int shift) { return static_cast<double>((rgb >> shift) & 0xffu) / 255.0; };
  return {channel(16), channel(8), channel(0)};
}

}  // namespace orvanel::app::history_window
