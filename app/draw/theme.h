// Theme: the app's named colours, and FloatingGlass, the glass background the pill draws
// behind its content: a frost fill clipped to the shape (standing in for a blurred
// material), a white tint gradient, a light rim, a bright bottom line, a soft drop shadow
// and a tight contact shadow; collapsed, the shape filled black and nothing else.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/draw/layer.h"

namespace orvanel::app::draw {

namespace theme {
// sRGB from 0xRRGGBB: each channel its byte divided by 255, with `alpha`.
constexpr Color color(std::uint32_t hex, double alpha = 1) {
  return {((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0, alpha};
}
// The named colours are constants, made once by the compiler and shared by every user.
inline constexpr Color ink = color(0x23206B);
inline constexpr Color ink2 = color(0x23206B, 0.72);
inline constexpr Color ink3 = color(0x23206B, 0.5);
inline constexpr Color ink4 = color(0x23206B, 0.32);
inline constexpr Color line = color(0x23206B, 0.1);
inline constexpr Color frostFill = Color{1, 1, 1, 0.42};
inline constexpr Color rim = Color{1, 1, 1, 0.88};
inline constexpr Color shadow = color(0x3D7BFF, 0.1);
inline constexpr Color rec = color(0xFF4B43);
inline constexpr Color ok = color(0x2FBF71);
inline constexpr Color floatingShadow = color(0x28143C);

struct NamedColor {
  const char* name;
  Color color;
};
// Every named colour, in the palette's order.
inline constexpr NamedColor kPalette[] = {{"ink", ink},
                                          {"ink2", ink2},
                                          {"ink3", ink3},
                                          {"ink4", ink4},
                                          {"line", line},
                                          {"frostFill", frostFill},
                                          {"rim", rim},
                                          {"shadow", shadow},
                                          {"rec", rec},
                                          {"ok", ok},
                                          {"floatingShadow", floatingShadow}};
}  // namespace theme

class FloatingGlass {
 public:
  // Adds the glass's layers to `host` (first, so later content lies in front) and lays it
  // out once with the host's bounds. The host is held weakly: once it is gone, `layout`
  // still styles the glass's own layers and skips the host's shadow.
  explicit FloatingGlass(const std::shared_ptr<Layer>& host);

  // Places and styles every part for `bounds`: the shape (a rounded rectangle of `radius`
  // when none), the outline as the rim (the shape's rectangle inset by half a point when
  // none), and the collapsed look when `collapsed`.
  void layout(const Rect& bounds, const std::optional<Path>& shape, const std::optional<Path>& outline,
              double radius = 20.0, bool collapsed = false);

  const Layer& effect() const { return *effect_; }
  const Layer& tint() const { return *tint_; }
  const Layer& rim() const { return *rim_; }
  const Layer& bottom() const { return *bottom_; }
  const Layer& contact() const { return *contact_; }

 private:
  std::weak_ptr<Layer> host_;
  std::shared_ptr<Layer> effect_ = std::make_shared<Layer>("effect");
  std::shared_ptr<Layer> overlay_ = std::make_shared<Layer>("overlay");
  std::shared_ptr<Layer> tint_ = std::make_shared<Layer>("tint");
  std::shared_ptr<Layer> contact_ = std::make_shared<Layer>("contact");
  std::shared_ptr<Layer> rim_ = std::make_shared<Layer>("rim");
  std::shared_ptr<Layer> bottom_ = std::make_shared<Layer>("bottom");
};

}  // namespace orvanel::app::draw
