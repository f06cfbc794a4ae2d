// The thinking card: its layers, rows, icons, layout, placement and closing sequence.
#include "app/presence/thinking_trace.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <numbers>

#include "app/presence/glow_pill.h"
#include "app/draw/layer_renderer.h"
#include "app/draw/rects.h"

namespace orvanel::app::presence {
namespace {

constexpr draw::Color kInk{1, 1, 1, 0.9};
constexpr draw::Color kInk2{1, 1, 1, 0.7};
constexpr draw::Color kInk3{1, 1, 1, 0.46};
constexpr draw::Color kSuccess{0.36, 0.78, 0.57, 1};
constexpr draw::Color kWhite{1, 1, 1, 1};
// The sparkle's teal, blue, purple and pink.
const std::vector<draw::Color> kSparkleColors = {
    draw::Color{48 / 255.0, 176 / 255.0, 199 / 255.0, 1}, draw::Color{0, 122 / 255.0, 1, 1},
    draw::Color{175 / 255.0, 82 / 255.0, 222 / 255.0, 1}, draw::Color{1, 45 / 255.0, 85 / 255.0, 1}};
constexpr char kTimes[] = "\u00d7";
constexpr double kMoveDuration = 0.4, kFadeDuration = 0.3, kChevronDuration = 0.3, kFoldAfter = 2.5,
                 kFadeAfter = 3.0;

std::shared_ptr<draw::Layer> cornerLayer(const char* name) {
  auto layer = std::make_shared<draw::Layer>(name);
  layer->anchor = {0, 0};
  return layer;
}

// A rectangle given from the top of a box `height` high, as the layers' y-up frame.
draw::Rect fromTop(double x, double top, double width, double h, double height) {
  return {x, height - top - h, width, h};
}

void shadeText(draw::Layer& layer) {
  layer.shadow.color = draw::Color{0.12, 0.18, 0.27, 1};
  layer.shadow.opacity = 0.3;
  layer.shadow.radius = 2;
  layer.shadow.offset = {0, -1};
}

draw::Path polyline(std::initializer_list<draw::Point> points) {
  draw::Path path;
  bool first = true;
  for (draw::Point p : points) {
    if (first)
      path.moveTo(p.x, p.y);
    else
      path.lineTo(p.x, p.y);
    first = false;
  }
  return path;
}

draw::Path sparklePath() {
  draw::Path path;
  path.moveTo(8, 1.33);
  for (draw::Point p : {draw::Point{9.6, 6.13}, draw::Point{14.67, 8}, draw::Point{9.6, 9.87}, draw::Point{8, 14.67},
                  draw::Point{6.4, 9.87}, draw::Point{1.33, 8}, draw::Point{6.4, 6.13}}) {
    path.lineTo(p.x, p.y);
  }
  path.close();
  return path;
}

draw::Path checkPath() { return polyline({{2.33, 7}, {5.25, 4.08}, {11.67, 10.5}}); }

std::shared_ptr<draw::Layer> check() {
  auto layer = cornerLayer("icon");
  layer->bounds = {0, 0, 14, 14};
  layer->path = checkPath();
  layer->stroke = kSuccess;
  layer->lineWidth = 2.2;
  layer->roundJoins = layer->roundCaps = true;
  return layer;
}

// A turn from `from` to `to` radians as key frames close enough together to read as one
// rotation.
draw::Animation turn(double from, double to, double duration) {
  draw::Animation animation;
  animation.keyPath = "transform";
  constexpr int kSteps = 36;
  for (int i = 0; i <= kSteps; ++i) {
    animation.values.push_back(draw::AnimValue::of(draw::Transform::rotation(from + (to - from) * i / kSteps)));
  }
  animation.duration = duration;
  return animation;
}

// The quarter of a circle from its rightmost point counter-clockwise to its top, as two
// quadratic pieces.
draw::Path quarterArc(draw::Point centre, double radius) {
  draw::Path path;
  path.moveTo(centre.x + radius, centre.y);
  const double control = radius / std::cos(std::numbers::pi / 8);
  for (int k = 1; k <= 2; ++k) {
    const double end = k * std::numbers::pi / 4, mid = end - std::numbers::pi / 8;
    path.quadTo(centre.x + radius * std::cos(end), centre.y + radius * std::sin(end),
                centre.x + control * std::cos(mid), centre.y + control * std::sin(mid));
  }
  return path;
}

std::shared_ptr<draw::Layer> spinner(double now) {
  auto layer = cornerLayer("icon");
  layer->bounds = {0, 0, 12, 12};
  const draw::Rect ring{0.75, 0.75, 10.5, 10.5};
  layer->path = draw::Path();
  layer->path->addEllipse(ring);
  layer->stroke = draw::Color{1, 1, 1, 0.3};
  layer->lineWidth = 1.5;
  auto arc = std::make_shared<draw::Layer>("arc");
  arc->setFrame({0, 0, 12, 12});
  arc->path = quarterArc({6, 6}, 5.25);
  arc->stroke = kInk2;
  arc->lineWidth = 1.5;
  arc->roundCaps = true;
  draw::Animation spin = turn(0, -2 * std::numbers::pi, 0.7);
  spin.repeatCount = draw::kForever;
  arc->addAnimation("spin", spin, now);
  layer->add(arc);
  return layer;
}

std::shared_ptr<draw::Layer> dot() {
  auto layer = cornerLayer("icon");
  layer->bounds = {0, 0, 4, 4};
  layer->cornerRadius = 2;
  layer->background = kInk3;
  return layer;
}

}  // namespace

ThinkingTrace::ThinkingTrace(MainLoop& loop, draw::Screens& screens, PanelHost& host,
                             bool presentsWindows)
    : loop_(loop), screens_(screens), host_(host), presentsWindows_(presentsWindows) {
  host_.setIgnoresMouse(true);
  buildLayers();
  applyFrame();
}

ThinkingTrace::~ThinkingTrace() {
  *alive_ = false;
  for (TaskId id : {moveTimer_, fadeDone_, closeWork_}) {
    if (id) loop_.cancel(id);
  }
}

double ThinkingTrace::now() const {
  return std::chrono::duration<double>(loop_.clock().monotonicNow()).count();
}

void ThinkingTrace::buildLayers() {
  root_ = cornerLayer("content");
  root_->cornerRadius = 16;
  root_->masksToBounds = true;
  // No blur without a compositor: the dark tint lies over a flat black.
  glass_ = cornerLayer("glass");
  glass_->background = draw::Color{0, 0, 0, 0.35};
  root_->add(glass_);
  tint_ = cornerLayer("tint");
  tint_->gradient = draw::Gradient{false,
                             {draw::Color{0.09, 0.11, 0.15, 0.40}, draw::Color{0.06, 0.08, 0.12, 0.55}},
                             {0, 1},
                             {0.5, 1.0},
                             {0.5, 0.0}};
  root_->add(tint_);
  border_ = cornerLayer("border");
  border_->stroke = draw::Color{1, 1, 1, 0.12};
  border_->lineWidth = 1;
  root_->add(border_);
  body_ = cornerLayer("body");
  root_->add(body_);

  icon_ = cornerLayer("header-icon");
  body_->add(icon_);
  accentLayer_ = cornerLayer("accent");
  accentLayer_->setFrame({0, 0, 16, 16});
  accentLayer_->gradient = draw::Gradient{false, kSparkleColors, {}, {0, 0}, {1, 1}};
  sparkle_ = cornerLayer("sparkle");
  sparkle_->setFrame({0, 0, 16, 16});
  sparkle_->path = sparklePath();
  sparkle_->fill = kWhite;
  accentLayer_->mask = sparkle_;
  icon_->add(accentLayer_);
  header_ = cornerLayer("header");
  header_->text = draw::TextContent{"", 13, true, kInk, true, false};
  shadeText(*header_);
  body_->add(header_);
  chevron_ = std::make_shared<draw::Layer>("chevron");
  chevron_->path = polyline({{3.5, 8.75}, {7, 5.25}, {10.5, 8.75}});
  chevron_->stroke = kInk3;
  chevron_->lineWidth = 2.2;
  chevron_->roundJoins = chevron_->roundCaps = true;
  body_->add(chevron_);
  line_ = cornerLayer("line");
  line_->background = draw::Color{1, 1, 1, 0.12};
  line_->hidden = true;
  body_->add(line_);
}

// --- Tracing.

void ThinkingTrace::begin(const std::string& header) {
  cancelClose();
  removeRows();
  started_ = now();
  active_ = true;
  completed_ = false;
  dismissed_ = false;
  header_->text->text = header;
  header_->text->color = kInk;
  headerFinished_ = false;
  sparkle_->path = sparklePath();
  sparkle_->fill = kWhite;
  sparkle_->stroke.reset();
  headerIcon_ = HeaderIcon::kSparkle;
  accentLayer_->gradient->colors = kSparkleColors;
  accent_ = Accent::kColors;
  layout(false, false);
  if (presentsWindows_) host_.orderFront();
  animateAlpha(1, nullptr);
}

void ThinkingTrace::step(const std::string& raw) {
  if (!active_) return;
  const std::optional<std::string> text = humanize(raw);
  if (!text) return;
  if (!rows_.empty() && rows_.back().text == *text) {
    Row& last = rows_.back();
    ++last.times;
    last.count->text->text = kTimes + std::to_string(last.times);
    host_.setNeedsDisplay();
    return;
  }
  Row row;
  row.view = cornerLayer("row");
  row.label = cornerLayer("label");
  row.label->text = draw::TextContent{*text, 12.5, true, kInk, true, false};
  shadeText(*row.label);
  row.count = cornerLayer("count");
  row.count->text = draw::TextContent{"", 11.5, false, kInk3, true, true};
  row.view->add(row.label);
  row.view->add(row.count);
  row.text = *text;
  body_->add(row.view);
  rows_.push_back(std::move(row));
  if (rows_.size() > kMostRows) {
    body_->remove(rows_.front().view.get());
    rows_.erase(rows_.begin());
  }
  refreshIcons();
  layout(true, false);
  draw::Animation entrance;
  entrance.duration = 0.32;
  entrance.timing = kEase;
  draw::Animation fadeIn;
  fadeIn.keyPath = "opacity";
  fadeIn.from = draw::AnimValue::number(0);
  fadeIn.to = draw::AnimValue::number(1);
  fadeIn.duration = 0.32;
  fadeIn.timing = kEase;
  draw::Animation rise;
  rise.keyPath = "transform";
  rise.from = draw::AnimValue::of(draw::Transform::translation(0, -4));
  rise.to = draw::AnimValue::of(draw::Transform{});
  rise.duration = 0.32;
  rise.timing = kEase;
  entrance.group = {fadeIn, rise};
  rows_.back().view->addAnimation("in", entrance, now());
}

std::string ThinkingTrace::duration(std::int64_t seconds) {
  if (seconds < 60) return std::to_string(seconds) + " s";
  return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
}

void ThinkingTrace::finish(const std::string& status) {
  if (!active_) return;
  active_ = false;
  completed_ = status == "done";
  const std::int64_t seconds =
      std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(now() - started_)), 0);
  const std::string took = duration(seconds);
  std::string text;
  if (status == "done")
    text = "Worked for " + took;
  else if (status == "cancelled")
    text = "Stopped";
  else if (status == "failed")
    text = "Couldn't finish \u00b7 " + took;
  else
    text = "Worked for " + took + " \u00b7 worth a check";
  header_->text->text = text;
  header_->text->color = kInk2;
  headerFinished_ = true;
  if (completed_) {
    sparkle_->path = checkPath();
    sparkle_->fill.reset();
    sparkle_->stroke = kWhite;
    sparkle_->lineWidth = 2;
    sparkle_->roundJoins = sparkle_->roundCaps = true;
    headerIcon_ = HeaderIcon::kCheck;
    accentLayer_->gradient->colors = {kSuccess, kSuccess};
    accent_ = Accent::kSuccess;
  } else {
    accentLayer_->gradient->colors = {kInk3, kInk3};
    accent_ = Accent::kInk3;
  }
  refreshIcons();
  host_.setNeedsDisplay();
  if (dismissed_) return;
  scheduleClose(kFoldAfter, [this] {
    if (active_) return;
    for (const Row& row : rows_) row.view->hidden = true;
    line_->hidden = true;
    layout(true, true);
    scheduleClose(kFadeAfter, [this] {
      if (active_) return;
      animateAlpha(0, [this] {
        if (!active_) host_.orderOut();
      });
    });
  });
}

void ThinkingTrace::hide() {
  dismissed_ = true;
  cancelClose();
  host_.orderOut();
  cancel(fadeDone_);
  fade_.reset();
  alpha_ = 0;
  host_.setNeedsDisplay();
}

void ThinkingTrace::removeRows() {
  for (const Row& row : rows_) body_->remove(row.view.get());
  rows_.clear();
}

// --- Icons.

void ThinkingTrace::refreshIcons() {
  const double t = now();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    Row& row = rows_[i];
    std::vector<const draw::Layer*> old;
    for (const std::shared_ptr<draw::Layer>& child : row.view->sublayers()) {
      if (child->name == "icon") old.push_back(child.get());
    }
    for (const draw::Layer* layer : old) row.view->remove(layer);
    std::shared_ptr<draw::Layer> icon;
    if (active_ && i + 1 == rows_.size()) {
      row.icon = RowIcon::kSpinner;
      icon = spinner(t);
    } else if (completed_) {
      row.icon = RowIcon::kCheck;
      icon = check();
    } else {
      row.icon = RowIcon::kDot;
      icon = dot();
    }
    // Centred at (7, 13) of the row, counted from its bottom.
    icon->position = {7 - icon->bounds.width / 2, kRowHeight / 2 - icon->bounds.height / 2};
    row.view->add(icon);
  }
}

// --- Layout and placement.

void ThinkingTrace::layout(bool animated, bool folded) {
  folded_ = folded;
  const double n = static_cast<double>(rows_.size());
  const double height =
      folded ? 2 * kPad + kHeaderHeight - 4
             : (rows_.empty() ? 48 : 2 * kPad + kHeaderHeight - 4 + kRowHeight * n + 4);
  body_->bounds = {0, 0, kWidth, height};
  icon_->setFrame(fromTop(kPad, kPad + 6, 16, 16, height));
  header_->setFrame(fromTop(kPad + 24, kPad + 5, kWidth - 2 * kPad - 44, 17, height));
  chevron_->setFrame(fromTop(kWidth - kPad - 16, kPad + 7, 14, 14, height));
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    Row& row = rows_[i];
    row.view->hidden = folded;
    const double w = kWidth - 2 * kPad - 16;
    row.view->setFrame(fromTop(kPad + 16,
                               kPad + kHeaderHeight + 4 + kRowHeight * static_cast<double>(i), w,
                               kRowHeight, height));
    row.count->setFrame({w - 36, 5, 34, 15});
    row.label->setFrame({22, 5, w - 62, 16});
  }
  line_->hidden = folded || rows_.empty();
  line_->setFrame(fromTop(kPad + 8, kPad + kHeaderHeight - 2, 1, kRowHeight * n + 2, height));

  const double turned = folded ? 0 : std::numbers::pi;
  const draw::Transform target = draw::Transform::rotation(turned);
  if (!(chevron_->transform == target)) {
    chevron_->transform = target;
    chevron_->addAnimation("turn", turn(std::numbers::pi - turned, turned, kChevronDuration),
                           now());
  }

  if (const std::optional<draw::Screen> main = screens_.mainScreen()) {
    const draw::Rect to{draw::midX(main->visibleFrame) - kWidth / 2, GlowPill::bottomEdge(*main) - 10 - height,
                  kWidth, height};
    if (animated && !draw::sameRect(to, frame_)) {
      move_ = Move{presentedFrame(), to, now()};
      if (!moveTimer_) {
        std::weak_ptr<bool> alive = alive_;
        moveTimer_ = loop_.runEvery(seconds(1.0 / 60), [this, alive] {
          if (!alive.expired()) applyFrame();
        });
      }
    } else {
      move_.reset();
      cancel(moveTimer_);
    }
    frame_ = to;
  }
  applyFrame();
}

draw::Rect ThinkingTrace::presentedFrame() const {
  if (!move_) return frame_;
  const double elapsed = (now() - move_->begin) / kMoveDuration;
  if (elapsed >= 1) return frame_;
  const double e = kEase.ease(std::max(elapsed, 0.0));
  const auto mix = [e](double a, double b) { return a + (b - a) * e; };
  return {mix(move_->from.x, move_->to.x), mix(move_->from.y, move_->to.y),
          mix(move_->from.width, move_->to.width), mix(move_->from.height, move_->to.height)};
}

void ThinkingTrace::applyFrame() {
  const draw::Rect shown = presentedFrame();
  if (move_ && now() - move_->begin >= kMoveDuration) {
    move_.reset();
    cancel(moveTimer_);
  }
  // The content keeps to the top of the window while the window grows or shrinks.
  const draw::Rect bounds{0, 0, shown.width, shown.height};
  for (draw::Layer* layer : {root_.get(), glass_.get(), tint_.get(), border_.get()})
    layer->setFrame(bounds);
  border_->path = draw::Path::roundedRect({0.5, 0.5, shown.width - 1, shown.height - 1}, 15.5);
  body_->position = {0, shown.height - body_->bounds.height};
  host_.setContentSize(shown.width, shown.height);
  host_.setOrigin({shown.x, shown.y});
  host_.setNeedsDisplay();
}

// --- Alpha and the closing steps.

void ThinkingTrace::animateAlpha(double to, std::function<void()> done) {
  const double from = presentedAlpha();
  alpha_ = to;
  cancel(fadeDone_);
  fade_ = Fade{from, to, now()};
  host_.setNeedsDisplay();
  if (!done) return;
  std::weak_ptr<bool> alive = alive_;
  fadeDone_ = loop_.runAfter(seconds(kFadeDuration), [this, alive, done = std::move(done)] {
    if (alive.expired()) return;
    fadeDone_ = 0;
    done();
  });
}

double ThinkingTrace::presentedAlpha() const {
  if (!fade_) return alpha_;
  const double elapsed = now() - fade_->begin;
  if (elapsed >= kFadeDuration) return alpha_;
  return fade_->from + (fade_->to - fade_->from) * kEase.ease(elapsed / kFadeDuration);
}

void ThinkingTrace::scheduleClose(double after, std::function<void()> work) {
  cancelClose();
  closeDue_ = now() + after;
  std::weak_ptr<bool> alive = alive_;
  closeWork_ = loop_.runAfter(seconds(after), [this, alive, work = std::move(work)] {
    if (alive.expired()) return;
    closeWork_ = 0;
    closeDue_.reset();
    work();
  });
}

void ThinkingTrace::cancelClose() {
  cancel(closeWork_);
  closeDue_.reset();
}

void ThinkingTrace::cancel(TaskId& id) {
  if (id) loop_.cancel(id);
  id = 0;
}

// --- Reading.

const std::string& ThinkingTrace::header() const { return header_->text->text; }

bool ThinkingTrace::lineHidden() const { return line_->hidden; }

std::vector<ThinkingTrace::RowState> ThinkingTrace::rows() const {
  std::vector<RowState> states;
  for (const Row& row : rows_) {
    states.push_back(
        RowState{row.text, row.times, row.count->text->text, row.icon, row.view->hidden});
  }
  return states;
}

std::optional<std::vector<std::uint8_t>> ThinkingTrace::snapshotPNG() {
  const std::shared_ptr<draw::Image> image =
      draw::renderCanvas(*root_, root_->bounds.width, root_->bounds.height, 2, true, false, now());
  if (!image) return std::nullopt;
  return draw::encodePNG(*image);
}

}  // namespace orvanel::app::presence
