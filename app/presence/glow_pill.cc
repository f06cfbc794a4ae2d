// The pill: modes, captions, fades, geometry, notch hover, glow and typing.
#include "app/presence/glow_pill.h"

#include <algorithm>
#include <cmath>

#include "app/draw/layer_renderer.h"
#include "app/draw/rects.h"

namespace orvanel::app::presence {

// Listed in lobe order: buildLayers() makes one lobe for each entry, and the hairline's gradient
// takes the first four. The last colour repeats the second.
const std::array<draw::Color, 5> kGlowColors = {draw::Color{0.31, 0.84, 1.0, 1}, draw::Color{0.36, 0.55, 1.0, 1},
                                          draw::Color{0.6, 0.48, 1.0, 1}, draw::Color{1.0, 0.48, 0.78, 1},
                                          draw::Color{0.36, 0.55, 1.0, 1}};
// dotColor() recognises the red by comparing against this constant, so a red dot has to be set
// from it and not from a near copy.
const draw::Color kPillRed{1.0, 95 / 255.0, 87 / 255.0, 1};

namespace {

// Eases both the window's alpha in presentedAlpha() and the pill's rise in fadeIn(), so the two
// follow the same curve when the pill appears.
constexpr draw::TimingCurve kRiseCurve{0.22, 1.0, 0.36, 1.0};
constexpr char kPlaceholder[] = "Ask Orvanel\u2026";

std::shared_ptr<draw::Layer> cornerLayer(const char* name) {
  auto layer = std::make_shared<draw::Layer>(name);
  layer->anchor = {0, 0};
  return layer;
}

// Returns an empty string for text that is all blanks, which submitTypedText() takes as nothing to
// send. For "  hi \n" the first kept index is 2 and the last is 3, so the length is 3 - 2 + 1 = 2.
std::string trimmed(const std::string& text) {
  const char* blanks = " \t\n\r\v\f";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

GlowPill::GlowPill(MainLoop& loop, draw::Screens& screens, ports::SoundPort& sounds, PanelHost& host, GlowPillOptions options)
    : loop_(loop), screens_(screens), sounds_(sounds), host_(host), options_(std::move(options)) {
  // The fallback measures with the same size and flag as the label's text content, 13 and true.
  // Change them together, or the pill's width no longer fits its caption.
  measure_ = options_.measure ? options_.measure
                              : [](const std::string& text) { return draw::measureTextWidth(text, 13, true); };
  // Set before layout() below, because layout() ends in tick(), which measures the glow's time
  // from here.
  start_ = now();
  // A housing given in the options wins over the one read from the main screen. Without either,
  // geometry_ stays empty and the pill floats below the top of the visible area.
  if (options_.notch) {
    geometry_ = options_.notch;
  } else if (options_.presentsWindows) {
    if (const std::optional<draw::Screen> main = screens_.mainScreen()) geometry_ = draw::NotchGeometry::read(*main);
  }
  host_.setIgnoresMouse(true);
  buildLayers(options_.markPath);
  layout(kMinWidth);
}

// Each task id that a callback holding `this` may run under is cancelled here, so a new timer
// member belongs in this list too. The callbacks also check alive_ before they touch the pill.
GlowPill::~GlowPill() {
  *alive_ = false;
  for (TaskId id : {hoverTimer_, timer_, hideWork_, fadeDone_}) {
    if (id) loop_.cancel(id);
  }
}

double GlowPill::now() const {
  return std::chrono::duration<double>(loop_.clock().monotonicNow()).count();
}

void GlowPill::buildLayers(const std::string& markPath) {
  root_ = cornerLayer("content");
  root_->setFrame({0, 0, kCanvasWidth, kCanvasHeight});
  pill_ = cornerLayer("pill");
  pill_->cornerRadius = 22;
  pill_->masksToBounds = true;
  root_->add(pill_);
  glass_ = std::make_unique<draw::FloatingGlass>(pill_);
  fx_ = cornerLayer("fx");
  pill_->add(fx_);
  inner_ = cornerLayer("inner");
  fx_->add(inner_);
  camera_ = cornerLayer("camera");
  camera_->fill = draw::Color{0, 0, 0, 1};
  fx_->add(camera_);
  hairline_ = cornerLayer("hairline");
  hairline_->gradient = draw::Gradient{false, {kGlowColors[0], kGlowColors[1], kGlowColors[2], kGlowColors[3]}, {}, {0, 0.5},
                                 {1, 0.5}};
  hairline_->opacity = 0.7;
  fx_->add(hairline_);
  mark_ = cornerLayer("mark");
  if (!markPath.empty()) mark_->contents = draw::loadTintedPNG(markPath, draw::theme::ink);
  mark_->opacity = 0.85;
  mark_->contentsAspectFit = true;
  fx_->add(mark_);
  // Not a cornerLayer: layout() places the dot by its position rather than by its frame, and the
  // pulse scales it in place.
  dot_ = std::make_shared<draw::Layer>("dot");
  dot_->bounds = {0, 0, 7, 7};
  dot_->cornerRadius = 3.5;
  dot_->background = draw::theme::ink;
  fx_->add(dot_);
  send_ = cornerLayer("send");
  send_->background = draw::theme::ink;
  send_->cornerRadius = 13;
  // The "arrow.up" symbol: a white upward arrow centred in the 26-point circle.
  draw::Path arrow;
  arrow.moveTo(13, 19);
  arrow.lineTo(13, 7.5);
  arrow.moveTo(8.5, 14.5);
  arrow.lineTo(13, 19);
  arrow.lineTo(17.5, 14.5);
  send_->path = arrow;
  send_->stroke = draw::Color{1, 1, 1, 1};
  send_->lineWidth = 2;
  send_->roundJoins = true;
  send_->hidden = true;
  pill_->add(send_);
  label_ = cornerLayer("label");
  label_->text = draw::TextContent{"", 13, true, draw::theme::ink};
  pill_->add(label_);
  input_ = cornerLayer("input");
  input_->text = draw::TextContent{kPlaceholder, 14, false, draw::theme::ink.withAlpha(0.4)};
  input_->hidden = true;
  pill_->add(input_);
  // tick() divides by the number of lobes, so they must exist before the first layout(). They
  // start at opacity 0 and get their real frame and opacity from that first tick.
  for (const draw::Color& color : kGlowColors) {
    auto lobe = cornerLayer("lobe");
    lobe->contents = draw::radialGlow(128, color, {0.52, 0.2, 0}, {0, 0.35, 1});
    lobe->contentsSmooth = true;
    lobe->opacity = 0;
    inner_->add(lobe);
    lobes_.push_back(lobe);
  }
}

// --- Modes, captions and pins.

void GlowPill::setDot(const draw::Color& color, std::optional<double> period) {
  dotColor_ = color;
  dot_->background = color;
  pulse_ = period;
  if (!period) return;
  draw::Animation pulse;
  pulse.keyPath = "transform.scale";
  pulse.from = draw::AnimValue::number(1);
  pulse.to = draw::AnimValue::number(0.7);
  // One way of the pulse takes half the period, since autoreverse plays it back again: 1.4 s is
  // 0.7 s shrinking and 0.7 s growing. With reduced motion it runs through once.
  pulse.duration = *period / 2;
  pulse.autoreverses = true;
  pulse.repeatCount = reduceMotion() ? 1 : draw::kForever;
  pulse.timing = draw::TimingCurve::easeInEaseOut();
  dot_->addAnimation("pulse", pulse, now());
}

const char* GlowPill::dotColor() const {
  if (dotColor_ == kPillRed) return "red";
  if (dotColor_.a < 1) return "ink50";
  return "ink";
}

// The active modes colour the dot, fit the width and fade in, which also cancels a pending hide.
// Idle schedules what comes next: back to the pinned caption if there is one, otherwise a
// fade-out. Without a caption the current text stays.
void GlowPill::set(PillMode mode, std::optional<std::string> caption, double linger) {
  mode_ = mode;
  if (caption) label_->text->text = *caption;
  dot_->removeAllAnimations();
  pulse_.reset();
  switch (mode) {
    case PillMode::kListening:
    case PillMode::kHearing:
      setDot(kPillRed, 1.4);
      resize();
      fadeIn();
      return;
    case PillMode::kWorking:
      setDot(draw::theme::ink.withAlpha(0.5), 0.9);
      resize();
      fadeIn();
      return;
    case PillMode::kSpeaking:
      setDot(draw::theme::ink, std::nullopt);
      resize();
      fadeIn();
      return;
    case PillMode::kIdle:
      break;
  }
  // Idle waits until the queued speech has been heard, then lingers. With 2 s of speech left and a
  // linger of 0.9 the wait is 2.9 s; with none left it is 0.9 s.
  const double delay = std::max(speakingUntil_ - now(), 0.0) + linger;
  if (pinned_) {
    setDot(kPillRed, 2.4);
    resize();
    fadeIn();
    const std::string pinnedText = *pinned_;
    // Must come after fadeIn(), which cancels scheduled hide work. The given caption shows for the
    // delay, then the pinned text takes its place, unless the mode or the pin has changed by then.
    schedule(delay, [this, pinnedText] {
      if (mode_ != PillMode::kIdle || pinned_ != pinnedText) return;
      label_->text->text = pinnedText;
      resize();
    });
    return;
  }
  setDot(draw::theme::ink, std::nullopt);
  resize();
  // alpha_ is the fade's goal, so 0 covers a hidden pill and one still fading out. A new caption
  // brings it back for the delay; without one it stays on its way out.
  if (alpha_ == 0) {
    if (caption) fadeIn();
    fadeOut(delay);
    return;
  }
  // In a housing the alpha is 1 even while collapsed, so the test above doesn't catch a resting
  // pill. Fading in here expands it to show the caption.
  if (caption && geometry_) fadeIn();
  fadeOut(delay);
}

// Changes the text and the width only. It does not show a hidden pill or move a scheduled hide.
void GlowPill::caption(const std::string& text) {
  label_->text->text = text;
  resize();
}

// When idle the text shows at once. In another mode the current caption stays, and set() brings up
// the pinned text after the pill next goes idle.
void GlowPill::pin(const std::string& text) {
  pinned_ = text;
  set(mode_, mode_ == PillMode::kIdle ? std::optional<std::string>(text) : std::nullopt, kLinger);
}

void GlowPill::unpin() {
  if (!pinned_) return;
  // Cleared before set(), which would otherwise take the pinned branch and keep the pill up
  // instead of scheduling its fade-out.
  pinned_.reset();
  if (mode_ == PillMode::kIdle) set(PillMode::kIdle, std::nullopt, kLinger);
}

// --- Showing and hiding.

void GlowPill::schedule(double after, std::function<void()> work) {
  cancelHideWork();
  hideDue_ = now() + after;
  std::weak_ptr<bool> alive = alive_;
  hideWork_ = loop_.runAfter(seconds(after), [this, alive, work = std::move(work)] {
    if (alive.expired()) return;
    // The id is cleared before the work runs, so the work may schedule again without cancelling a
    // task that has already fired.
    hideWork_ = 0;
    hideDue_.reset();
    work();
  });
}

void GlowPill::cancelHideWork() {
  if (hideWork_) loop_.cancel(hideWork_);
  hideWork_ = 0;
  hideDue_.reset();
}

void GlowPill::startTimer() {
  // A second timer would double the glow's speed, because tick() eases level_ and beam_ by a fixed
  // share per step and not by elapsed time.
  if (timer_) return;
  std::weak_ptr<bool> alive = alive_;
  timer_ = loop_.runEvery(seconds(1.0 / 60), [this, alive] {
    if (!alive.expired()) tick();
  });
}

void GlowPill::stopTimer() {
  if (timer_) loop_.cancel(timer_);
  timer_ = 0;
}

void GlowPill::orderFront() {
  if (options_.presentsWindows) host_.orderFront();
  // Runs after the window call because updatePolling() asks the host whether it is visible.
  updatePolling();
}

void GlowPill::orderOut() {
  host_.orderOut();
  updatePolling();
}

void GlowPill::animateAlpha(double to, double duration, std::function<void()> done) {
  // Read before alpha_ and fade_ change, so a reversed fade continues from what is on screen. A
  // fade-out interrupted at 0.4 turns into a fade-in from 0.4 to 1, without a jump.
  const double from = presentedAlpha();
  alpha_ = to;
  fade_.reset();
  // Drops the end step of the previous fade. Without this, a fade-out's pending orderOut() could
  // take away a pill that is fading in again.
  if (fadeDone_) loop_.cancel(fadeDone_);
  fadeDone_ = 0;
  if (duration > 0) fade_ = Fade{from, to, now(), duration};
  host_.setNeedsDisplay();
  if (!done) return;
  std::weak_ptr<bool> alive = alive_;
  fadeDone_ = loop_.runAfter(seconds(duration), [this, alive, done = std::move(done)] {
    if (alive.expired()) return;
    fadeDone_ = 0;
    done();
  });
}

// A finished fade is left in fade_. Once its duration has passed, the result is alpha_, which
// animateAlpha() set to the fade's goal.
double GlowPill::presentedAlpha() const {
  if (!fade_) return alpha_;
  const double elapsed = now() - fade_->begin;
  if (elapsed >= fade_->duration) return alpha_;
  return fade_->from + (fade_->to - fade_->from) * kRiseCurve.ease(elapsed / fade_->duration);
}

void GlowPill::fadeIn() {
  cancelHideWork();
  startTimer();
  if (geometry_) {
    expandNotch();
    return;
  }
  // The origin is set before the early return below, so a pill that is already shown still moves
  // when the main screen's visible area has changed.
  if (const std::optional<draw::Screen> main = screens_.mainScreen()) {
    origin_ = {draw::midX(main->visibleFrame) - kCanvasWidth / 2, draw::maxY(main->visibleFrame) - kCanvasHeight};
    host_.setOrigin(origin_);
  }
  // Already shown, or on its way to full alpha: starting again would replay the rise on every mode
  // change.
  if (alpha_ == 1 && host_.isVisible()) return;
  orderFront();
  const double t = now();
  pill_->transform = draw::Transform{};
  // The fade-in replaces a fade-out still running, and its pending order-out.
  animateAlpha(1, reduceMotion() ? 0 : 0.3, nullptr);
  if (!reduceMotion()) {
    draw::Animation rise;
    rise.keyPath = "transform";
    rise.from = draw::AnimValue::of(draw::Transform::translation(0, 8));
    rise.to = draw::AnimValue::of(draw::Transform{});
    rise.duration = 0.42;
    rise.timing = kRiseCurve;
    pill_->addAnimation("rise", rise, t);
  }
}

void GlowPill::fadeOut(double after) {
  schedule(after, [this] {
    // Typing is checked when the work fires, not when it is scheduled, so a field opened during
    // the wait keeps the pill up.
    if (typing_) return;
    if (!geometry_) {
      animateAlpha(0, reduceMotion() ? 0 : 0.26, [this] {
        if (mode_ != PillMode::kIdle) return;
        orderOut();
        stopTimer();
      });
      return;
    }
    // A pill held open by the pointer stays expanded; poll() collapses it when the hover ends.
    if (!hover_.open) collapseNotch();
  });
}

// Hides at once, without a fade. In a housing the pill collapses and stays on screen. Otherwise
// the window goes out, and the zero-length alpha change drops a running fade with its end step.
void GlowPill::dismiss() {
  cancelHideWork();
  if (typing_) closeTyping();
  mode_ = PillMode::kIdle;
  speakingUntil_ = 0;
  target_ = 0;
  level_ = 0;
  if (geometry_) {
    collapseNotch();
  } else {
    orderOut();
    animateAlpha(0, 0, nullptr);
  }
  stopTimer();
}

void GlowPill::speechAudio(const ports::Audio& audio) {
  // Bytes count as 16-bit samples at 24,000 a second, and each chunk is added after the speech
  // still queued. With 1 s left, 24,000 bytes are 12,000 samples or 0.5 s, so the end moves to 1.5
  // s from now.
  speakingUntil_ = std::max(speakingUntil_, now()) + static_cast<double>(audio.size() / 2) / 24000.0;
}

// A hide that is already scheduled keeps its time; later calls to set() no longer wait for speech.
void GlowPill::speechStopped() { speakingUntil_ = 0; }

void GlowPill::micAudio(const ports::Audio& audio) {
  if (mode_ != PillMode::kHearing || audio.size() < 2) return;
  // An odd last byte is dropped. Samples are read low byte first: 0x00 0x40 is 16384, which scales
  // to 0.5.
  const std::size_t n = audio.size() / 2;
  float sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto low = static_cast<std::uint16_t>(std::to_integer<std::uint8_t>(audio[2 * i]));
    const auto high = static_cast<std::uint16_t>(std::to_integer<std::uint8_t>(audio[2 * i + 1]));
    const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    const float s = static_cast<float>(sample) / 32768.0f;
    sum += s * s;
  }
  const float rms = std::sqrt(sum / static_cast<float>(n));
  // Loudness up to 0.015 counts as silence, and 0.215 or more gives the full glow. An RMS of 0.115
  // gives (0.115 - 0.015) * 5 = 0.5. tick() eases level_ toward this target.
  target_ = std::min(std::max((rms - 0.015f) * 5.0f, 0.0f), 1.0f);
}

// --- Geometry.

void GlowPill::resize() {
  // Typing takes the full width. A caption gets its width plus 82 points for the mark, the dot and
  // the gaps: 100.3 rounds up to 101 and gives 183, whose label frame is 183 - 77 = 106 wide. In a
  // housing layout() replaces this width.
  double width = kMaxWidth;
  if (!typing_) {
    width = std::ceil(measure_(label_->text->text)) + 82;
    width = std::clamp(width, kMinWidth, kMaxWidth);
  }
  layout(width);
}

// Places every layer from the current mode, typing state and housing, so callers change those
// first and then lay out. Coordinates run y up. A floating pill 150 wide sits at x = (460 - 150) /
// 2 = 155 and y = 150 - 8 - 44 = 98.
void GlowPill::layout(double width) {
  // The old frame and position are taken before setFrame() overwrites them; the housing animation
  // below starts from them.
  const draw::Rect before = pill_->frame();
  const draw::Point beforePosition = pill_->position;
  double w = width, h = kHeight;
  if (geometry_) {
    const draw::Rect& r = notchExpanded_ ? geometry_->open : geometry_->closed;
    w = r.width;
    h = r.height;
  }
  const double m = geometry_ ? 0 : kMargin;
  const draw::Rect frame{(kCanvasWidth - w) / 2, kCanvasHeight - m - h, w, h};
  pill_->setFrame(frame);
  const bool collapsed = geometry_ && !notchExpanded_;
  pill_->masksToBounds = false;
  pill_->cornerRadius = 0;
  label_->hidden = typing_ || collapsed;
  mark_->hidden = collapsed;
  input_->hidden = !typing_;
  dot_->hidden = collapsed || typing_;
  send_->hidden = !typing_;
  hairline_->hidden = collapsed || typing_ || (mode_ != PillMode::kListening && mode_ != PillMode::kHearing);
  camera_->hidden = !(geometry_ && notchExpanded_);
  label_->text->color = draw::theme::ink.withAlpha(mode_ == PillMode::kWorking ? 0.55 : 1);
  const double r = geometry_ ? (collapsed ? 12 : 24) : 22;

  draw::Path shape, outline;
  // In a housing the top edge is flush with the screen and stays square, so only the lower corners
  // are rounded. quadTo() takes the end point first and the control point, here the corner itself,
  // second.
  if (geometry_) {
    shape.moveTo(0, h);
    shape.lineTo(w, h);
    shape.lineTo(w, r);
    shape.quadTo(w - r, 0, w, 0);
    shape.lineTo(r, 0);
    shape.quadTo(0, r, 0, 0);
    shape.close();
    outline.moveTo(0.5, h);
    outline.lineTo(0.5, r);
    outline.quadTo(r, 0.5, 0.5, 0.5);
    outline.lineTo(w - r, 0.5);
    outline.quadTo(w - 0.5, r, w - 0.5, 0.5);
    outline.lineTo(w - 0.5, h);
  } else {
    shape = draw::Path::roundedRect({0, 0, w, h}, 22);
    const draw::Rect inset{0.5, 0.5, w - 1, h - 1};
    outline = draw::Path::roundedRect(inset, std::min(std::min(inset.width, inset.height) / 2, r - 0.5));
  }
  fx_->setFrame({0, 0, w, h});
  inner_->setFrame({0, 0, w, h});
  glass_->layout({0, 0, w, h}, shape, outline, r, collapsed);
  hairline_->setFrame({22, 0, std::max(w - 44, 0.0), 1});
  // The centre line of the content row. In a housing it lies midway in the space below the camera:
  // an open height of 76 over a housing 32 high gives (76 - 32) / 2 = 22.
  double cy = 22;
  if (geometry_) {
    const draw::Rect& c = geometry_->closed;
    draw::Path housing;
    housing.addRoundedRect({(w - c.width) / 2, h - c.height, c.width, c.height}, 12);
    housing.addRect({(w - c.width) / 2, h - 12, c.width, 12});
    camera_->setFrame({0, 0, w, h});
    camera_->path = housing;
    cy = (h - std::max(c.height, 26.0)) / 2;
  }
  mark_->setFrame({16, cy - 6.5, 15, 13});
  dot_->position = {w - 20, cy};
  label_->setFrame({41, cy - 8.5, w - 77, 17});
  input_->setFrame({41, cy - 9, w - 90, 19});
  send_->setFrame({w - 42, std::max(cy - 13, 1.0), 26, 26});

  // The spring needs a real earlier frame, so the first layout and one that leaves the frame
  // unchanged set none.
  if (geometry_ && !draw::isZeroRect(before) && !draw::sameRect(before, frame) && !reduceMotion()) {
    const double t = now();
    const draw::Spring spring;
    draw::Animation size;
    size.keyPath = "bounds.size";
    size.from = draw::AnimValue::pair(before.width, before.height);
    size.to = draw::AnimValue::pair(w, h);
    size.spring = spring;
    size.duration = spring.settlingDuration();
    pill_->addAnimation("notch-size", size, t);
    // Copied from the size animation so that both share one spring and duration; with different
    // timing the pill would drift from the top centre while it grows.
    draw::Animation position = size;
    position.keyPath = "position";
    position.from = draw::AnimValue::pair(beforePosition.x, beforePosition.y);
    position.to = draw::AnimValue::pair(pill_->position.x, pill_->position.y);
    pill_->addAnimation("notch-position", position, t);
  }
  host_.setNeedsDisplay();
  // The lobes are sized from the pill's width, so they are placed again at once. This also
  // advances the glow by one step outside the timer.
  tick();
}

void GlowPill::placeNotchPanel() {
  origin_ = {draw::midX(geometry_->closed) - kCanvasWidth / 2, draw::maxY(geometry_->screen) - kCanvasHeight};
  host_.setOrigin(origin_);
}

void GlowPill::expandNotch() {
  if (!geometry_) return;
  const bool was = notchExpanded_;
  // Set before resize(), since layout() picks the open or closed frame by it. The old value is
  // kept so that the sound plays on a real opening and not on each fadeIn() of an open pill.
  notchExpanded_ = true;
  resize();
  placeNotchPanel();
  animateAlpha(1, 0, nullptr);
  orderFront();
  if (!was) sounds_.play(ports::Sound::kNotchOpen);
}

void GlowPill::collapseNotch() {
  if (!geometry_) return;
  const bool was = notchExpanded_;
  notchExpanded_ = false;
  resize();
  placeNotchPanel();
  // The alpha stays at 1, because a collapsed pill rests in the housing rather than going away.
  // The glow timer stops below, while the hover poll goes on so that the pill can open again.
  animateAlpha(1, 0, nullptr);
  orderFront();
  if (was) sounds_.play(ports::Sound::kNotchClose);
  stopTimer();
}

void GlowPill::prepare() {
  if (!options_.presentsWindows) return;
  // Set first: updatePolling() starts no poll until it is true, and collapseNotch() below reaches
  // it through orderFront().
  prepared_ = true;
  refreshScreen();
  if (geometry_) collapseNotch();
  // A housing that comes or goes is told by the screens, so a hidden pill needs no poll.
  std::weak_ptr<bool> alive = alive_;
  screensChanged_ = screens_.observe([this, alive] {
    if (!alive.expired()) refreshScreen();
  });
  updatePolling();
}

void GlowPill::updatePolling() {
  // Keeps hoverTimer_ nonzero exactly while a poll is wanted, so repeated calls neither start a
  // second timer nor cancel a stopped one.
  const bool wanted = prepared_ && (geometry_.has_value() || host_.isVisible());
  if (wanted == (hoverTimer_ != 0)) return;
  if (!wanted) {
    loop_.cancel(hoverTimer_);
    hoverTimer_ = 0;
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  hoverTimer_ = loop_.runEvery(seconds(0.05), [this, alive] {
    if (!alive.expired()) poll();
  });
}

void GlowPill::setIgnoresMouse(bool ignores) {
  ignoresMouse_ = ignores;
  host_.setIgnoresMouse(ignores);
}

void GlowPill::poll() {
  refreshScreen();
  // refreshScreen() may just have lost the housing and hidden the pill, which leaves nothing to
  // hover.
  if (!geometry_ && !host_.isVisible()) {
    updatePolling();
    return;
  }
  const draw::Point pointer = screens_.pointer();
  draw::Rect rect;
  if (geometry_) {
    rect = notchExpanded_ ? geometry_->open : geometry_->closed;
  } else {
    const draw::Rect f = pill_->frame();
    // The pill's frame is relative to the canvas, so the window's origin is added to compare it
    // with the pointer in screen points.
    rect = {origin_.x + f.x, origin_.y + f.y, f.width, f.height};
  }
  const bool inside = draw::rectContains(rect, pointer);
  // The window is larger than the pill, so it takes the mouse only while the pointer is over the
  // pill and lets clicks beside it through.
  setIgnoresMouse(!inside);
  bool hovering = inside;
  if (!inside && homeHoverFrame) {
    // The home frame counts as hovering but not as inside, so it can open the pill without making
    // the window take the mouse.
    if (const std::optional<draw::Rect> frame = homeHoverFrame()) hovering = draw::rectContains(*frame, pointer);
  }
  const std::optional<bool> decided = hover_.update(hovering, now());
  if (!decided) return;
  if (*decided && geometry_) {
    // A hover opens the housing in any mode, but its end collapses the pill only at rest: idle,
    // with nothing pinned and no typing field.
    expandNotch();
  } else if (mode_ == PillMode::kIdle && !pinned_ && !typing_) {
    collapseNotch();
  }
  if (onHomeHover) onHomeHover(*decided);
}

void GlowPill::refreshScreen() {
  const std::optional<draw::Screen> main = screens_.mainScreen();
  if (!main) return;
  const std::optional<draw::NotchGeometry> fresh = draw::NotchGeometry::read(*main);
  // Returns when nothing has changed, which is the usual case as poll() calls this every 0.05 s.
  if ((!fresh && !geometry_) || (fresh && geometry_ && *fresh == *geometry_)) return;
  geometry_ = fresh;
  // Hover state from the old geometry no longer applies, so it starts afresh and the listener is
  // told that the hover is over.
  hover_ = draw::NotchHover{};
  if (onHomeHover) onHomeHover(false);
  const bool rests = mode_ == PillMode::kIdle && !pinned_ && !typing_;
  if (geometry_) {
    if (rests) collapseNotch(); else expandNotch();
    return;
  }
  notchExpanded_ = false;
  setIgnoresMouse(true);
  resize();
  if (rests) dismiss(); else fadeIn();
  updatePolling();
}

double GlowPill::bottomEdge(const draw::Screen& screen) {
  if (const std::optional<draw::NotchGeometry> geometry = draw::NotchGeometry::read(screen)) return draw::minY(geometry->open);
  // With the top of the visible area at 1000 the edge is at 1000 - 8 - 44 = 948.
  return draw::maxY(screen.visibleFrame) - kMargin - kHeight;
}

// --- Glow.

void GlowPill::tick() {
  const double clock = now();
  // Reduced motion fixes the time at 0, which stills each sine below; the level and the beam still
  // ease to their goals.
  const double t = reduceMotion() ? 0 : clock - start_;
  float goal = 0;
  switch (mode_) {
    case PillMode::kHearing:
      goal = target_;
      break;
    case PillMode::kWorking:
      goal = 0.45f;
      break;
    default:
      if (clock < speakingUntil_) {
        // Two sines of different speed make the breathing uneven, between 0.22 and 0.42. With the
        // time fixed at 0 it rests at 0.22 + 0.2 * 0.5 * 0.5 = 0.27.
        goal = static_cast<float>(0.22 + 0.2 * (0.5 + 0.5 * std::sin(6.1 * t)) * (0.5 + 0.5 * std::sin(2.3 * t)));
      } else {
        goal = mode_ == PillMode::kListening ? 0.12f : 0.0f;
      }
  }
  // Rises fast and falls slowly: toward 1 from 0 the first steps give 0.45 and about 0.70, while
  // toward 0 from 1 they give 0.92 and about 0.85.
  level_ += (goal - level_) * (level_ < goal ? 0.45f : 0.08f);
  beam_ += ((mode_ == PillMode::kWorking ? 1.0 : 0.0) - beam_) * 0.08;
  const double w = pill_->bounds.width;
  const double beamX = 0.5 * w + 0.34 * w * std::sin(1.6 * t);
  const double n = static_cast<double>(lobes_.size());
  const bool collapsed = geometry_ && !notchExpanded_;
  for (std::size_t i = 0; i < lobes_.size(); ++i) {
    const double di = static_cast<double>(i);
    // Home places are spread evenly over the middle 80 percent of the width: at 200 points, five
    // lobes sit at 36, 68, 100, 132 and 164. As beam_ nears 1 they all move to beamX and narrow
    // from 60.8 to 32 points.
    const double home = 0.1 * w + 0.8 * w * (di + 0.5) / n;
    const double centre = home + beam_ * (beamX - home);
    const double width = (0.8 * w / n) * (1.9 - 0.9 * beam_);
    const double height = 22 + 18 * level_ * (0.75 + 0.25 * std::sin(1.9 * di + t * (0.7 * di + 2.2)));
    draw::Layer& lobe = *lobes_[i];
    lobe.setFrame({centre - width / 2, -height, width, height});
    lobe.opacity = collapsed ? 0 : typing_ ? 0.5 : mode_ == PillMode::kSpeaking ? 0.55 : 0.85;
  }
  host_.setNeedsDisplay();
}

std::vector<const draw::Layer*> GlowPill::movingLayers() const {
  std::vector<const draw::Layer*> layers;
  for (const auto& lobe : lobes_) layers.push_back(lobe.get());
  layers.push_back(dot_.get());
  return layers;
}

std::vector<GlowPill::LobeState> GlowPill::lobes() const {
  std::vector<LobeState> out;
  for (const auto& lobe : lobes_) out.push_back({lobe->frame(), lobe->opacity});
  return out;
}

std::vector<std::string> GlowPill::hiddenElements() const {
  std::vector<std::string> names;
  // The order of this list is what makes the result sorted, so a new element goes in at its
  // alphabetical place.
  for (const auto& layer : {camera_, dot_, hairline_, input_, label_, mark_, send_}) {
    if (layer->hidden) names.push_back(layer->name);
  }
  return names;
}

std::optional<std::vector<std::uint8_t>> GlowPill::snapshotPNG() {
  const std::shared_ptr<draw::Image> image =
      draw::renderCanvas(*root_, kCanvasWidth, kCanvasHeight, 2, host_.isVisible(), false, now());
  if (!image) return std::nullopt;
  return draw::encodePNG(*image);
}

// --- Typing.

void GlowPill::openTyping() {
  // Set first, so that the layout in fadeIn() or resize() shows the field at full width and a hide
  // that fires later leaves the pill alone.
  typing_ = true;
  setFieldText("");
  fadeIn();
  resize();
  setIgnoresMouse(false);
  if (options_.presentsWindows) host_.makeKey();
  if (onTypingChanged) onTypingChanged();
  sounds_.play(ports::Sound::kTypeOpen);
}

void GlowPill::closeTyping() {
  // Makes a second close harmless: no repeated callback, no key change. Closing schedules no hide
  // by itself.
  if (!typing_) return;
  typing_ = false;
  host_.resignKey();
  setIgnoresMouse(true);
  resize();
  if (onTypingChanged) onTypingChanged();
}

void GlowPill::submitTypedText(const std::string& text) {
  // A trimmed copy, taken before the field closes: `text` may refer to field_ itself, which a
  // callback run by closeTyping() could change.
  const std::string request = trimmed(text);
  if (!typing_ || request.empty()) return;
  closeTyping();
  sounds_.play(ports::Sound::kSend);
  if (onSubmit) onSubmit(request);
}

void GlowPill::setFieldText(std::string text) {
  field_ = std::move(text);
  // The placeholder goes into the drawn layer only. field_ stays empty, so the placeholder can't
  // be submitted as a request.
  input_->text->text = field_.empty() ? kPlaceholder : field_;
  input_->text->color = field_.empty() ? draw::theme::ink.withAlpha(0.4) : draw::theme::ink;
  host_.setNeedsDisplay();
}

bool GlowPill::control(const std::string& command) {
  if (command == "insertNewline:") {
    // Counts as handled even when the field holds only blanks; submitTypedText() then returns
    // early and the field stays open.
    submitTypedText(field_);
    return true;
  }
  if (command == "cancelOperation:") {
    closeTyping();
    if (onTypingCancelled) onTypingCancelled();
    return true;
  }
  return false;
}

}  // namespace orvanel::app::presence
