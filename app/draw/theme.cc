// The palette and the glass.
#include "app/draw/theme.h"

#include <algorithm>

namespace orvanel::app::draw {

namespace {
// Builds a new mask on each call, so the effect and the tint never share one. The opaque fill lets
// the masked layer through at full strength inside the shape.
std::shared_ptr<Layer> shapeMask(const Rect& bounds, const Path& shape) {
  auto mask = std::make_shared<Layer>("mask");
  mask->anchor = {0, 0};
  mask->setFrame({0, 0, bounds.width, bounds.height});
  mask->path = shape;
  mask->fill = Color{0, 0, 0, 1};
  return mask;
}
}  // namespace

FloatingGlass::FloatingGlass(const std::shared_ptr<Layer>& host) : host_(host) {
  for (Layer* layer : {effect_.get(), overlay_.get(), tint_.get(), contact_.get(), rim_.get(), bottom_.get()}) {
    layer->anchor = {0, 0};
  }
  host->add(effect_);
  host->add(overlay_);
  // The colours stay empty until `layout` fills them in, but the gradient itself must exist by
  // then because `layout` writes through it.
  tint_->gradient = Gradient{false, {}, {0, 1}, {0.5, 1.0}, {0.5, 0.0}};
  overlay_->add(tint_);
  overlay_->add(contact_);
  rim_->stroke = Color{1, 1, 1, 0.75};
  rim_->lineWidth = 1.0;
  overlay_->add(rim_);
  bottom_->background = Color{1, 1, 1, 0.95};
  overlay_->add(bottom_);
  // Runs last, once the layers are attached and the gradient is set, so the glass is complete
  // before the first outside call to `layout`.
  layout(host->bounds, std::nullopt, std::nullopt, 20.0, false);
}

void FloatingGlass::layout(const Rect& bounds, const std::optional<Path>& shape, const std::optional<Path>& outline,
                           double radius, bool collapsed) {
  const Path s = shape ? *shape : Path::roundedRect(bounds, radius);
  effect_->setFrame(bounds);
  overlay_->setFrame(bounds);
  tint_->setFrame(bounds);
  effect_->hidden = collapsed;
  // No blurred material on this desktop: the frost is a flat fill clipped to the shape.
  effect_->background = theme::frostFill;
  effect_->mask = shapeMask(bounds, s);
  // Both looks are written out in full on every call, so no value from the previous look survives
  // a toggle.
  tint_->gradient->colors = collapsed ? std::vector<Color>{{0, 0, 0, 1}, {0, 0, 0, 1}}
                                      : std::vector<Color>{{1, 1, 1, 0.72}, {1, 1, 1, 0.62}};
  tint_->mask = shapeMask(bounds, s);
  rim_->setFrame(bounds);
  if (outline) {
    rim_->path = *outline;
  } else {
    rim_->path = Path::roundedRect({bounds.x + 0.5, bounds.y + 0.5, bounds.width - 1, bounds.height - 1}, radius);
  }
  rim_->hidden = collapsed;
  // The line covers only the straight part of the edge between the corners; the clamp keeps its
  // width from going negative when the radius exceeds half the width.
  bottom_->setFrame({radius, 0, std::max(bounds.width - 2 * radius, 0.0), 1.0});
  bottom_->hidden = collapsed;
  if (const std::shared_ptr<Layer> host = host_.lock()) {
    // The shadow falls outside the host's bounds, so clipping to them would cut it off.
    host->masksToBounds = false;
    host->shadow = Shadow{theme::floatingShadow, collapsed ? 0.0 : 0.18, 15.0, {0, -12}, s};
  }
  // The contact shadow belongs to the glass's own layer, so it is updated even when the host is
  // gone.
  contact_->setFrame(bounds);
  contact_->shadow = Shadow{theme::floatingShadow, collapsed ? 0.0 : 0.1, 1.5, {0, -1}, s};
}

}  // namespace orvanel::app::draw
