// JournalColor: the History window's palette. Every colour the window draws comes from
// here: the seven light/dark role pairs, the fixed red of the recording dot and of an armed
// delete, and the four colours of the ask gradient.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orvanel::app::history_window {

enum class ColorScheme { kLight, kDark };

// An opaque sRGB colour, each channel in 0…1.
struct JournalRgb {
  double red = 0;
  double green = 0;
  double blue = 0;
  // "#rrggbb", lower case.
  std::string hex() const;
  bool operator==(const JournalRgb&) const = default;
};

// One role: its light and dark values as 0xRRGGBB.
struct JournalRole {
  std::uint32_t light;
  std::uint32_t dark;
};

struct JournalColor {
  // The dark value when the scheme is dark, else the light one; channel = byte / 255.
  static JournalRgb color(std::uint32_t light, std::uint32_t dark, ColorScheme scheme);
  static JournalRgb color(JournalRole role, ColorScheme scheme) { return color(role.light, role.dark, scheme); }
  static JournalRgb fixed(std::uint32_t rgb) { return color(rgb, rgb, ColorScheme::kLight); }

  static constexpr JournalRole kPage{0xf4f0ea, 0x1c1b1a};       // window background
  static constexpr JournalRole kInk{0x1d1b19, 0xf1ede8};        // default text
  static constexpr JournalRole kCard{0xece7e0, 0x242321};       // day cards
  static constexpr JournalRole kChip{0xffffff, 0x2f2d2b};       // fields, chips, controls
  static constexpr JournalRole kLine{0xddd6cd, 0x33312e};       // outlines, timeline, gaps
  static constexpr JournalRole kSecondary{0x5f5a54, 0xb3ada6};  // model summaries, answers
  static constexpr JournalRole kMuted{0x8d867e, 0x8a847d};      // times, rule summaries

  // The recording dot, a running block's dot and the armed "Delete?".
  static constexpr std::uint32_t kRed = 0xff3b30;
  // The ask gradient, leading to trailing: cyan, blue, purple, pink.
  static constexpr std::array<std::uint32_t, 4> kGradient{0x32ade6, 0x007aff, 0xaf52de, 0xff2d55};
};

}  // namespace orvanel::app::history_window
