// The agent cursor's overlays, glide, press and idle sway.
#include "app/presence/agent_cursor.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/draw/rects.h"

namespace orvanel::app::presence {
namespace {

// Draws a cursor arrow on one overlay per screen, glides it along a curve to a point and plays a
// press on arrival. AgentCursor::move picks the screen, creates or reuses its overlay and queues
// the press for the end of the glide; the press reports the landing and then queues the idle sway.
// An overlay's at_ holds the target while the cursor is meant to be visible, and the delayed sway
// and clean-up tasks read it before they act.
const draw::Color kCursorBlue{0.36, 0.55, 1, 1};

// The tip is at (0, 0) and the body hangs into negative y, so the cursor layer's position is
// exactly where the arrow points.
draw::Path arrowPath() {
  draw::Path path;
  path.moveTo(0, 0);
  path.lineTo(0, -18.5);
  path.lineTo(5, -14);
  path.lineTo(8.3, -21.4);
  path.lineTo(11.6, -20);
  path.lineTo(8.4, -12.8);
  path.lineTo(15, -12.8);
  path.close();
  return path;
}

double clockSeconds(const MainLoop& loop) {
  return std::chrono::duration<double>(loop.clock().monotonicNow()).count();
}

// Autoreversing returns the scale to 1, so the whole effect lasts twice `duration`.
draw::Animation scaleTo(double to, double duration) {
  draw::Animation animation;
  animation.keyPath = "transform.scale";
  animation.from = draw::AnimValue::number(1);
  animation.to = draw::AnimValue::number(to);
  animation.duration = duration;
  animation.autoreverses = true;
  return animation;
}

}  // namespace

AgentCursor::Overlay::Overlay(MainLoop& loop, const draw::Screen& screen, std::unique_ptr<PanelHost> host)
    : loop_(loop), frame_(screen.frame), host_(std::move(host)) {
  host_->setOrigin({screen.frame.x, screen.frame.y});
  // The content spans the whole screen; without this the overlay could take clicks meant for what
  // lies below.
  host_->setIgnoresMouse(true);
  root_ = std::make_shared<draw::Layer>("content");
  root_->anchor = {0, 0};
  root_->setFrame({0, 0, screen.frame.width, screen.frame.height});
  cursor_ = std::make_shared<draw::Layer>("cursor");
  cursor_->opacity = 0;
  // Halo, ring and tip all hang under this layer, so moving or fading it carries them together.
  root_->add(cursor_);

  halo_ = std::make_shared<draw::Layer>("halo");
  halo_->gradient = draw::Gradient{true,
                             {{0.47, 0.63, 1, 0.6}, {0.59, 0.47, 1, 0.28}, {0.59, 0.47, 1, 0}},
                             {0, 0.42, 1},
                             {0.5, 0.5},
                             {1, 1}};
  halo_->bounds = {0, 0, 48, 48};
  halo_->position = {6, -9};
  halo_->opacity = 0.75;
  cursor_->add(halo_);

  ring_ = std::make_shared<draw::Layer>("ring");
  draw::Path circle;
  circle.addEllipse({-14, -14, 28, 28});
  ring_->path = circle;
  ring_->stroke = kCursorBlue;
  ring_->lineWidth = 2;
  ring_->shadow = draw::Shadow{kCursorBlue, 0.55, 6, {0, 0}, std::nullopt};
  // Hidden at rest; only the ripple in press() makes the ring visible.
  ring_->opacity = 0;
  cursor_->add(ring_);

  tip_ = std::make_shared<draw::Layer>("tip");
  auto fill = std::make_shared<draw::Layer>("fill");
  fill->anchor = {0, 0};
  // Covers x from -2 to 18 and y from -24 to 2, a small margin around the arrow, which spans 0 to
  // 15 and -21.4 to 0.
  fill->setFrame({-2, -24, 20, 26});
  fill->gradient = draw::Gradient{false, {{0.56, 0.7, 1, 1}, {0.31, 0.49, 1, 1}}, {}, {0, 1}, {1, 0}};
  auto fillMask = std::make_shared<draw::Layer>("mask");
  fillMask->anchor = {0, 0};
  fillMask->setFrame({0, 0, 20, 26});
  // The mask lies in the gradient's own coordinates: moved by (2, 24) to meet the arrow.
  fillMask->transform = draw::Transform::translation(2, 24);
  fillMask->path = arrowPath();
  fillMask->fill = draw::Color{0, 0, 0, 1};
  fill->mask = fillMask;
  tip_->add(fill);
  auto outline = std::make_shared<draw::Layer>("outline");
  outline->path = arrowPath();
  outline->stroke = draw::Color{1, 1, 1, 1};
  outline->lineWidth = 1.6;
  outline->roundJoins = true;
  tip_->add(outline);
  tip_->shadow = draw::Shadow{kCursorBlue, 0.8, 5, {0, 0}, std::nullopt};
  cursor_->add(tip_);
}

// Queued press and hide tasks capture the raw `this`, so they are cancelled before the members go
// away.
AgentCursor::Overlay::~Overlay() {
  *alive_ = false;
  for (TaskId id : pending_) loop_.cancel(id);
}

double AgentCursor::Overlay::now() const { return clockSeconds(loop_); }

void AgentCursor::Overlay::press(std::function<void()> landed) {
  const double t = now();
  tip_->addAnimation("press", scaleTo(0.86, 0.08), t);
  halo_->addAnimation("flare", scaleTo(1.45, 0.12), t);
  draw::Animation ripple;
  ripple.duration = 0.5;
  ripple.timing = draw::TimingCurve{0.22, 1, 0.36, 1};
  draw::Animation grow;
  grow.keyPath = "transform.scale";
  grow.from = draw::AnimValue::number(0.35);
  grow.to = draw::AnimValue::number(1.6);
  grow.duration = 0.5;
  grow.timing = ripple.timing;
  // Copying `grow` gives the fade the same duration and timing, so the ring vanishes just as it
  // reaches full size.
  draw::Animation fade = grow;
  fade.keyPath = "opacity";
  fade.from = draw::AnimValue::number(0.9);
  fade.to = draw::AnimValue::number(0);
  ripple.group = {grow, fade};
  ring_->addAnimation("ripple", ripple, t);
  host_->setNeedsDisplay();
  // Called as the press starts, without waiting for its animations to end.
  if (landed) landed();
  std::weak_ptr<bool> alive = alive_;
  // 0.16 seconds is the tip's 0.08 down and 0.08 back, so the sway starts once the press is over.
  pending_.push_back(loop_.runAfter(seconds(0.16), [this, alive] {
    if (alive.expired() || !at_) return;
    const double start = now();
    draw::Animation sway;
    sway.keyPath = "transform";
    sway.values = {draw::AnimValue::of(draw::Transform{}),
                   draw::AnimValue::of(draw::Transform::rotation(0.07).concat(draw::Transform::translation(1.5, 2))),
                   draw::AnimValue::of(draw::Transform{})};
    sway.duration = 1.8;
    sway.repeatCount = draw::kForever;
    sway.timing = draw::TimingCurve::easeInEaseOut();
    tip_->addAnimation("idle", sway, start);
    draw::Animation breathe;
    breathe.keyPath = "transform.scale";
    breathe.values = {draw::AnimValue::number(1), draw::AnimValue::number(1.12), draw::AnimValue::number(1)};
    breathe.duration = 1.8;
    breathe.repeatCount = draw::kForever;
    halo_->addAnimation("idle", breathe, start);
    host_->setNeedsDisplay();
  }));
}

void AgentCursor::Overlay::hide() {
  // Cleared first, so that a sway still queued by press() does not start on a hidden cursor.
  at_.reset();
  const double t = now();
  draw::Animation fade;
  fade.keyPath = "opacity";
  fade.duration = 0.25;
  cursor_->addAnimation("opacity", fade, t);
  cursor_->opacity = 0;
  cursor_->animationKeys(t);
  std::weak_ptr<bool> alive = alive_;
  // Ordering out waits for the 0.25 second fade. If a move sets at_ again meanwhile, this clean-up
  // is skipped and the window stays up.
  pending_.push_back(loop_.runAfter(seconds(0.25), [this, alive] {
    if (alive.expired() || at_) return;
    tip_->removeAnimation("idle");
    halo_->removeAnimation("idle");
    host_->orderOut();
  }));
  host_->setNeedsDisplay();
}

AgentCursor::AgentCursor(MainLoop& loop, draw::Screens& screens, OverlayHostFactory makeHost)
    : loop_(loop), screens_(screens), makeHost_(std::move(makeHost)) {}

AgentCursor::~AgentCursor() = default;

double AgentCursor::now() const { return clockSeconds(loop_); }

// `landed` runs at once when no numbered screen contains the point, leaving the shown cursor
// untouched. Otherwise it runs with the press, and a later move or hide does not withdraw it.
void AgentCursor::move(ports::Point to, std::function<void()> landed) {
  const std::vector<draw::Screen> all = screens_.screens();
  const double top = all.empty() ? 0 : draw::maxY(all.front().frame);
  // Flips y from a top-left origin to a bottom-left one, measured from the first screen's top
  // edge: with that edge at 1080, (100, 200) becomes (100, 880).
  const draw::Point q{to.x, top - to.y};
  const draw::Screen* screen = nullptr;
  for (const draw::Screen& candidate : all) {
    if (draw::mouseInRect(q, candidate.frame)) {
      screen = &candidate;
      break;
    }
  }
  if (!screen || !screen->number) {
    if (landed) landed();
    return;
  }
  const int number = *screen->number;
  std::shared_ptr<Overlay>& slot = layers_[number];
  if (!slot) {
    slot = std::make_shared<Overlay>(loop_, *screen, makeHost_(*screen));
    if (onOverlay) onOverlay(number);
  }
  const std::shared_ptr<Overlay> overlay = slot;
  // Crossing to another screen fades the old overlay out, as a glide stays within one overlay.
  if (current_ && current_ != overlay) current_->hide();
  current_ = overlay;
  const draw::Point p{q.x - draw::minX(screen->frame), q.y - draw::minY(screen->frame)};
  const double t = now();
  overlay->host_->orderFront();
  overlay->tip_->removeAnimation("idle");
  overlay->halo_->removeAnimation("idle");

  draw::Layer& cursor = *overlay->cursor_;
  draw::Point s;
  if (overlay->at_ && cursor.opacity > 0) {
    // Starts from where the cursor is drawn now, so a new target in mid-glide causes no jump.
    s = cursor.presentedPosition(t);
  } else {
    // A cursor that was hidden appears at the top centre, 70 points below the screen's upper edge.
    s = {overlay->frame_.width / 2, overlay->frame_.height - 70};
    cursor.removeAnimation("glide");
    cursor.position = s;
    draw::Animation appear;
    appear.keyPath = "opacity";
    appear.duration = 0.2;
    cursor.addAnimation("opacity", appear, t);
    cursor.opacity = 1;
  }
  overlay->at_ = p;
  const double dx = p.x - s.x, dy = p.y - s.y;
  const double distance = std::hypot(dx, dy);
  // In milliseconds: 200 points take 250, and from about 691 points on the cap of 520 applies.
  // Under 3 points there is no glide, only the press.
  const double duration = distance < 3 ? 0 : std::min(distance * 0.55 + 140, 520.0);
  if (duration == 0) {
    cursor.removeAnimation("glide");
    cursor.position = p;
    if (onGlide) onGlide({number, s, p, std::nullopt, 0, 0});
    overlay->press(std::move(landed));
    return;
  }
  double bend = std::min(distance * 0.18, 60.0);
  // Flipping the sign bows leftward and rightward glides to the same side: for dx of 200 or -200
  // with dy 0, the control point is 36 below the midpoint. Distance is at least 3 here, so the
  // divisions below never meet zero.
  if (dx < 0) bend = -bend;
  const draw::Point control{s.x + dx * 0.5 + (dy / distance) * bend, s.y + dy * 0.5 - (dx / distance) * bend};
  if (onGlide) onGlide({number, s, p, control, bend, duration});
  draw::Animation glide;
  glide.keyPath = "position";
  glide.curve = std::array<double, 6>{s.x, s.y, control.x, control.y, p.x, p.y};
  glide.duration = duration / 1000;
  glide.timing = draw::TimingCurve{0.65, 0, 0.35, 1};
  // The layer's own position becomes the target, so the cursor rests there when the glide ends.
  cursor.position = p;
  cursor.addAnimation("glide", glide, t);
  // Half the glide's length, since scaleTo plays forward and back.
  overlay->halo_->addAnimation("bright", scaleTo(1.15, duration / 2000), t);
  overlay->host_->setNeedsDisplay();
  // Weak, so a waiting press does not keep the overlay alive; if the overlay is gone, `landed` is
  // never called.
  std::weak_ptr<Overlay> weak = overlay;
  overlay->pending_.push_back(loop_.runAfter(seconds(duration / 1000), [weak, landed = std::move(landed)]() mutable {
    if (const std::shared_ptr<Overlay> alive = weak.lock()) alive->press(std::move(landed));
  }));
}

// The overlay stays in layers_ for the next move to that screen; a repeated call does nothing.
void AgentCursor::hide() {
  if (!current_) return;
  current_->hide();
  current_.reset();
}

// Looks the number up by pointer identity, since current_ does not carry it.
std::optional<int> AgentCursor::current() const {
  for (const auto& [number, overlay] : layers_) {
    if (overlay == current_) return number;
  }
  return std::nullopt;
}

std::vector<int> AgentCursor::overlays() const {
  std::vector<int> numbers;
  for (const auto& [number, overlay] : layers_) numbers.push_back(number);
  return numbers;
}

// The pointer is borrowed: layers_ keeps ownership. Null until a move has reached that screen.
AgentCursor::Overlay* AgentCursor::overlay(int screen) const {
  const auto found = layers_.find(screen);
  return found == layers_.end() ? nullptr : found->second.get();
}

}  // namespace orvanel::app::presence
