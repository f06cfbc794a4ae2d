// The layer tree's model and presentation values.
#include "app/draw/layer.h"

#include <algorithm>

#include <cairo.h>

namespace orvanel::app::draw {

Image::Image(cairo_surface_t* surface) : surface_(surface) {}
Image::~Image() {
  if (surface_) cairo_surface_destroy(surface_);
  for (const Scaled& copy : scaled_) cairo_surface_destroy(copy.surface);
}

// The image owns the returned surface and may destroy it in a later call that adds a new size, so
// a caller must not destroy it or keep it without a reference of its own.
cairo_surface_t* Image::scaledCopy(int width, int height) const {
  if (!surface_ || width <= 0 || height <= 0 || this->width() <= 0 || this->height() <= 0) return nullptr;
  for (auto it = scaled_.begin(); it != scaled_.end(); ++it) {
    if (it->width != width || it->height != height) continue;
    // The entry is copied out before the erase invalidates `it`, then put at the back, which keeps
    // the list ordered from least to most recently used.
    const Scaled found = *it;
    scaled_.erase(it);
    scaled_.push_back(found);
    return found.surface;
  }
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(copy);
    return nullptr;
  }
  cairo_t* cr = cairo_create(copy);
  // Source pixels are mapped onto the copy: 200 pixels drawn into 50 give a factor of 0.25. The
  // zero sizes refused at the top would make this a division by zero.
  cairo_scale(cr, static_cast<double>(width) / this->width(), static_cast<double>(height) / this->height());
  cairo_set_source_surface(cr, surface_, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(copy);
  // The front entry is the one unused for longest; evicting it before the insertion keeps the list
  // within kScaledKept.
  if (scaled_.size() >= kScaledKept) {
    cairo_surface_destroy(scaled_.front().surface);
    scaled_.erase(scaled_.begin());
  }
  scaled_.push_back({width, height, copy});
  return copy;
}
int Image::width() const { return surface_ ? cairo_image_surface_get_width(surface_) : 0; }
int Image::height() const { return surface_ ? cairo_image_surface_get_height(surface_) : 0; }

// Leaves the origin of the bounds and the transform alone. With a centred anchor, the frame {10,
// 20, 100, 40} gives position (60, 40); frame() reverses this, so changing the anchor afterwards
// moves the frame.
void Layer::setFrame(const Rect& frame) {
  bounds.width = frame.width;
  bounds.height = frame.height;
  position = {frame.x + anchor.x * frame.width, frame.y + anchor.y * frame.height};
}

Rect Layer::frame() const {
  return {position.x - anchor.x * bounds.width, position.y - anchor.y * bounds.height, bounds.width, bounds.height};
}

void Layer::addAnimation(const std::string& key, Animation animation, double now) {
  animation.begin = now;
  for (Animation& child : animation.group) child.begin = now;
  // The starting value must be read before the old animation of this key is erased below. An
  // opacity caught at 0.5 on its way to 0 then continues from 0.5 rather than jumping to the model
  // value.
  if (!animation.from && animation.group.empty() && animation.values.empty() && !animation.curve) {
    AnimValue model;
    if (animation.keyPath == "opacity") model = AnimValue::number(presentedOpacity(now));
    else if (animation.keyPath == "position") model = AnimValue::pair(presentedPosition(now).x, presentedPosition(now).y);
    else if (animation.keyPath == "bounds.size")
      model = AnimValue::pair(presentedBounds(now).width, presentedBounds(now).height);
    else if (animation.keyPath == "transform") model = AnimValue::of(presentedTransform(now));
    else if (animation.keyPath == "transform.scale") model = AnimValue::number(1);
    animation.from = model;
  }
  animations_.erase(key);
  // `order_` and `animations_` must hold the same keys, as presented() looks each one up with
  // at(), which throws for a missing key. Adding a key again moves it to the end, where it takes
  // precedence.
  std::erase(order_, key);
  animations_.emplace(key, std::move(animation));
  order_.push_back(key);
}

void Layer::removeAnimation(const std::string& key) {
  animations_.erase(key);
  std::erase(order_, key);
}

void Layer::removeAllAnimations() {
  animations_.clear();
  order_.clear();
}

std::vector<std::string> Layer::animationKeys(double now) {
  std::vector<std::string> keys;
  for (auto it = animations_.begin(); it != animations_.end();) {
    if (now - it->second.begin >= it->second.totalDuration()) {
      // The key is removed from `order_` first, because erasing the map entry destroys the string
      // `it->first` refers to.
      std::erase(order_, it->first);
      it = animations_.erase(it);
    } else {
      keys.push_back(it->first);
      ++it;
    }
  }
  return keys;
}

bool Layer::hasAnimation(const std::string& key, double now) {
  const std::vector<std::string> keys = animationKeys(now);
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Each animation is evaluated from the model value, not from the previous result, so the one added
// last wins instead of adding up. Finished animations are skipped but stay stored, since this
// method is const.
AnimValue Layer::presented(const std::string& keyPath, const AnimValue& model, double now) const {
  AnimValue value = model;
  for (const std::string& key : order_) {
    const Animation& animation = animations_.at(key);
    const double elapsed = now - animation.begin;
    // The end is exclusive, matching animationKeys(): an animation of 0.25 s begun at 10 still
    // applies at 10.2 and no longer at 10.25.
    if (elapsed < 0 || elapsed >= animation.totalDuration()) continue;
    if (animation.keyPath == keyPath) value = animation.valueAt(elapsed, model);
    for (const Animation& child : animation.group) {
      // Children run on the group's elapsed time and may end before it; the value then falls back
      // to what came earlier in the loop.
      if (child.keyPath == keyPath && elapsed < child.totalDuration()) value = child.valueAt(elapsed, model);
    }
  }
  return value;
}

double Layer::presentedOpacity(double now) const { return presented("opacity", AnimValue::number(opacity), now).v[0]; }

Point Layer::presentedPosition(double now) const {
  const AnimValue v = presented("position", AnimValue::pair(position.x, position.y), now);
  return {v.v[0], v.v[1]};
}

Rect Layer::presentedBounds(double now) const {
  const AnimValue v = presented("bounds.size", AnimValue::pair(bounds.width, bounds.height), now);
  return {bounds.x, bounds.y, v.v[0], v.v[1]};
}

Transform Layer::presentedTransform(double now) const {
  Transform t = presented("transform", AnimValue::of(transform), now).transform();
  const double scale = presented("transform.scale", AnimValue::number(1), now).v[0];
  // The scale is applied before the transform, so it does not enlarge the translation: with scale
  // 2 and a shift of 10, x = 3 becomes 6 and then 16.
  if (scale != 1) t = Transform::scale(scale).concat(t);
  return t;
}

}  // namespace orvanel::app::draw
