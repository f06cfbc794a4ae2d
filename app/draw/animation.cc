// Timing curves, the closed-form spring and the sampling of animations.
#include "app/draw/animation.h"

#include <algorithm>
#include <cmath>

namespace orvanel::app::draw {

// Points are rows: (x, y) goes to (a*x + c*y + tx, b*x + d*y + ty). A quarter turn thus takes (1,
// 0) to (0, 1).
Transform Transform::rotation(double radians) {
  const double c = std::cos(radians), s = std::sin(radians);
  return {c, s, -s, c, 0, 0};
}

// Applies this transform first and t second, so order matters: a move by 10 followed by a scale of
// 2 ends with tx = 20.
Transform Transform::concat(const Transform& t) const {
  return {a * t.a + b * t.c,           a * t.b + b * t.d,           c * t.a + d * t.c,
          c * t.b + d * t.d,           tx * t.a + ty * t.c + t.tx,  tx * t.b + ty * t.d + t.ty};
}

namespace {
double bezier(double p1, double p2, double t) {
  const double u = 1 - t;
  return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}
double bezierSlope(double p1, double p2, double t) {
  const double u = 1 - t;
  return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
}
}  // namespace

// The curve gives x and y by a parameter s, so s is first solved from x(s) = t and y(s) is then
// returned.
double TimingCurve::ease(double t) const {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  // Newton's method first, then bisection where the slope is too flat to trust.
  double s = t;
  for (int i = 0; i < 8; ++i) {
    const double error = bezier(x1, x2, s) - t;
    if (std::fabs(error) < 1e-9) return bezier(y1, y2, s);
    const double slope = bezierSlope(x1, x2, s);
    if (std::fabs(slope) < 1e-7) break;
    s -= error / slope;
  }
  double low = 0, high = 1;
  s = t;
  // Halving works because x rises with s, which holds while x1 and x2 lie in 0 to 1.
  for (int i = 0; i < 60; ++i) {
    const double x = bezier(x1, x2, s);
    if (std::fabs(x - t) < 1e-10) break;
    if (x < t) low = s; else high = s;
    s = (low + high) / 2;
  }
  return bezier(y1, y2, s);
}

double Spring::progress(double t) const {
  if (t <= 0) return 0;
  // Mass and stiffness must be above zero. With mass 1, stiffness 100 and damping 10, omega is 10
  // and zeta 0.5, so the spring overshoots 1 before it settles; damping 20 gives zeta 1 and no
  // overshoot.
  const double omega = std::sqrt(stiffness / mass);
  const double zeta = damping / (2 * std::sqrt(stiffness * mass));
  double displacement;
  if (zeta < 1) {
    const double omegaD = omega * std::sqrt(1 - zeta * zeta);
    displacement = std::exp(-zeta * omega * t) *
                   (std::cos(omegaD * t) + (zeta * omega / omegaD) * std::sin(omegaD * t));
  } else if (zeta == 1) {
    displacement = std::exp(-omega * t) * (1 + omega * t);
  } else {
    const double r1 = -omega * (zeta - std::sqrt(zeta * zeta - 1));
    const double r2 = -omega * (zeta + std::sqrt(zeta * zeta - 1));
    displacement = (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
  }
  return 1 - displacement;
}

double Spring::settlingDuration() const {
  // The last moment, on a 1 ms grid over 10 s, at which the displacement is still beyond
  // 0.1 % of the span.
  double last = 0;
  // The whole grid is scanned because a swinging spring can enter the band and leave it again.
  for (int ms = 0; ms <= 10000; ++ms) {
    const double t = ms / 1000.0;
    if (std::fabs(1 - progress(t)) > 0.001) last = t;
  }
  return last + 0.001;
}

double Animation::totalDuration() const {
  const double cycle = duration * (autoreverses ? 2 : 1);
  // A cycle includes the way back: 0.5 s, reversing, three times, lasts 3 s.
  return repeatCount == kForever ? kForever : cycle * repeatCount;
}

namespace {
// The factor is not clamped, so a spring's overshoot carries past b.
AnimValue mix(const AnimValue& a, const AnimValue& b, double f) {
  AnimValue out;
  for (std::size_t i = 0; i < out.v.size(); ++i) out.v[i] = a.v[i] + (b.v[i] - a.v[i]) * f;
  return out;
}
}  // namespace

AnimValue Animation::valueAt(double elapsed, const AnimValue& model) const {
  if (duration <= 0) return values.empty() ? to : values.back();
  const double cycle = duration * (autoreverses ? 2 : 1);
  double local = std::fmod(std::max(elapsed, 0.0), cycle);
  // At the very end fmod gives 0, which would show the first frame again. A 2 s animation at 2 s
  // is therefore held at 2, while a reversing one does end at its start.
  if (elapsed >= totalDuration()) local = autoreverses ? 0 : duration;
  // On the way back time runs down: with a duration of 2, second 3 of the 4 s cycle is sampled at
  // 1.
  if (autoreverses && local > duration) local = cycle - local;
  const double fraction = std::clamp(local / duration, 0.0, 1.0);
  const AnimValue start = from.value_or(model);
  // A spring takes time, not a fraction, and bypasses the timing curve.
  if (spring) return mix(start, to, spring->progress(fraction * duration));
  const double eased = timing.ease(fraction);
  if (curve) {
    const auto& c = *curve;
    const double u = 1 - eased;
    return AnimValue::pair(u * u * c[0] + 2 * u * eased * c[2] + eased * eased * c[4],
                           u * u * c[1] + 2 * u * eased * c[3] + eased * eased * c[5]);
  }
  if (!values.empty()) {
    if (values.size() == 1) return values[0];
    const double position = eased * static_cast<double>(values.size() - 1);
    // Three values at 0.75 give position 1.5, halfway between the second and third. The cap keeps
    // index + 1 in range at 1.0.
    const std::size_t index = std::min(static_cast<std::size_t>(position), values.size() - 2);
    return mix(values[index], values[index + 1], position - static_cast<double>(index));
  }
  return mix(start, to, eased);
}

}  // namespace orvanel::app::draw
