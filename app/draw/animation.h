// The animation engine of the layer tree: timing curves, the notch spring and keyed
// animations of one layer property, all evaluated on the loop's monotonic clock. There are
// no implicit animations: a property changes at once unless an animation is added for it.
#pragma once

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace orvanel::app::draw {

// A 2-D affine transform, applied as x' = a x + c y + tx, y' = b x + d y + ty.
struct Transform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  static Transform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static Transform scale(double s) { return {s, 0, 0, s, 0, 0}; }
  static Transform rotation(double radians);
  // This transform followed by `then`.
  Transform concat(const Transform& then) const;
  bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
  friend bool operator==(const Transform&, const Transform&) = default;
};

// A timing curve: a cubic from (0, 0) to (1, 1) with two control points, solved for x.
struct TimingCurve {
  double x1 = 0, y1 = 0, x2 = 1, y2 = 1;
  static TimingCurve linear() { return {0, 0, 1, 1}; }
  static TimingCurve easeInEaseOut() { return {0.42, 0, 0.58, 1}; }
  // The eased progress at time fraction `t` in [0, 1].
  double ease(double t) const;
};

// The notch pill's spring (mass 1, stiffness 260, damping 27, from rest), solved in closed
// form. Its settling duration, the time after which the displacement stays within 0.1 % of
// the span, is about 0.54 s.
struct Spring {
  double mass = 1, stiffness = 260, damping = 27;
  // The share of the span covered after `t` seconds (0 at the start, 1 when settled).
  double progress(double t) const;
  double settlingDuration() const;
};

// A property value: a number (opacity, a scale), a point (position), a size or a transform.
struct AnimValue {
  std::array<double, 6> v{};
  static AnimValue number(double x) { return {{x}}; }
  static AnimValue pair(double x, double y) { return {{x, y}}; }
  static AnimValue of(const Transform& t) { return {{t.a, t.b, t.c, t.d, t.tx, t.ty}}; }
  Transform transform() const { return {v[0], v[1], v[2], v[3], v[4], v[5]}; }
};

inline constexpr double kForever = std::numeric_limits<double>::infinity();

// One animation of a key path: "opacity", "position", "bounds.size", "transform" or
// "transform.scale". A basic animation runs from `from` to `to` (a missing `from` is the
// model value when added); a key-frame animation runs through `values`, evenly spaced, or
// along the quadratic curve `curve` (start, control, end); a spring animation follows
// `spring`; a group runs its children on its own clock.
struct Animation {
  std::string keyPath;
  std::optional<AnimValue> from;
  AnimValue to;
  std::vector<AnimValue> values;
  std::optional<std::array<double, 6>> curve;
  std::optional<Spring> spring;
  std::vector<Animation> group;
  double duration = 0.25;
  TimingCurve timing = TimingCurve::linear();
  bool autoreverses = false;
  double repeatCount = 1;
  double begin = 0;  // clock seconds; set when added

  // The time from the start until the animation ends (infinite when repeating forever).
  double totalDuration() const;
  // The animated value `elapsed` seconds after the start, given the model value.
  AnimValue valueAt(double elapsed, const AnimValue& model) const;
};

}  // namespace orvanel::app::draw
