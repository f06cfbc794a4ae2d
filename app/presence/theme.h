// Theme: the app's named colours, and FloatingGlass, the glass background the pill draws
// behind its content: a frost fill clipped to the shape (standing in for a blurred
// material), a white tint gradient, a light rim, a bright bottom line, a soft drop shadow
// and a tight contact shadow; collapsed, the shape filled black and nothing else.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/presence/layer.h"

namespace orvanel::app::presence {

namespace theme {
// sRGB from 0xRRGGBB.
Color color(std::uint32_t hex, double alpha = 1);
inline const Color ink = color(0x23206B);
inline const Color frostFill = Color{1, 1, 1, 0.42};
inline const Color floatingShadow = color(0x28143C);
}  // namespace theme

class FloatingGlass {
 public:
  // Adds the glass's layers to `host` (first, so later content lies in front) and lays it
  // out once with the host's bounds. `host` must outlive the glass.
  explicit FloatingGlass(Layer& host);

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
  Layer& host_;
  std::shared_ptr<Layer> effect_ = std::make_shared<Layer>("effect");
  std::shared_ptr<Layer> overlay_ = std::make_shared<Layer>("overlay");
  std::shared_ptr<Layer> tint_ = std::make_shared<Layer>("tint");
  std::shared_ptr<Layer> contact_ = std::make_shared<Layer>("contact");
  std::shared_ptr<Layer> rim_ = std::make_shared<Layer>("rim");
  std::shared_ptr<Layer> bottom_ = std::make_shared<Layer>("bottom");
};

}  // namespace orvanel::app::presence
