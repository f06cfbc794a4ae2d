// GlowPill: the app's status pill at the top centre of the main screen. It shows the
// conversation's five modes with a caption, a pinned caption, a status dot, the app's mark
// and five glow lobes that follow the microphone level, breathe while the reply plays and
// gather into a sweeping beam while the assistant works; it fades in and out on the
// linger and speaking clock, opens a typing field, and on a screen with a camera housing
// sits in the housing, expands on hover and reports the hover.
//
// A pure model on the loop's clock: it draws into a layer tree and talks to its window
// through a PanelHost, to the displays through Screens and to the speaker through Sounds.
// Loop thread only. Timers and scheduled work are cancelled when the pill is destroyed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/loop/main_loop.h"
#include "app/draw/layer.h"
#include "app/draw/notch_geometry.h"
#include "app/presence/panel_host.h"
#include "app/draw/screens.h"
#include "app/draw/theme.h"
#include "app/ports/pill_ports.h"
#include "app/ports/sound_ports.h"

namespace orvanel::app::presence {

using PillMode = ports::PillMode;

struct GlowPillOptions {
  // False: the pill never orders its window on screen or makes it key, reads no screen at
  // creation, and prepare() does nothing.
  bool presentsWindows = true;
  // The housing, when given; otherwise read from the main screen.
  std::optional<draw::NotchGeometry> notch;
  // The app's mark (a PNG); empty or unreadable leaves the mark empty.
  std::string markPath;
  // The width in points of a caption in the label's font; empty: measured with Pango.
  std::function<double(const std::string&)> measure;
};

class GlowPill final : public ports::PillPort {
 public:
  static constexpr double kHeight = 44, kMinWidth = 150, kMaxWidth = 400, kMargin = 8, kLinger = 0.9;
  static constexpr double kCanvasWidth = 460, kCanvasHeight = 150;

  // `loop`, `screens`, `sounds` and `host` must outlive the pill.
  GlowPill(MainLoop& loop, draw::Screens& screens, ports::SoundPort& sounds, PanelHost& host, GlowPillOptions options);
  ~GlowPill() override;
  GlowPill(const GlowPill&) = delete;
  GlowPill& operator=(const GlowPill&) = delete;

  void prepare() override;
  void set(PillMode mode, std::optional<std::string> caption, double linger) override;
  void caption(const std::string& text) override;
  void pin(const std::string& text) override;
  void unpin() override;
  void dismiss() override;
  void micAudio(const ports::Audio& audio) override;
  void speechAudio(const ports::Audio& audio) override;
  void speechStopped() override;
  void openTyping() override;
  void closeTyping() override;
  bool isTyping() const override { return typing_; }
  void submitTypedText(const std::string& text);
  void sendTypedRequest() { submitTypedText(field_); }
  // An editing command of the typing field; whether the pill handled it.
  bool control(const std::string& command);
  // The typing field's text, as the field holds it.
  const std::string& fieldText() const { return field_; }
  // Called as the field opens or closes, before openTyping() or closeTyping() returns: the
  // view shows and focuses its field then, so that keys that follow the opening go to it
  // even when the loop is too busy to draw a frame first.
  std::function<void()> onTypingChanged;
  void setFieldText(std::string text);

  // One animation step.
  void tick();
  // Reduced motion: shows and hides without movement and stills the glow.
  void setReduceMotion(bool reduce) { reduceMotion_ = reduce; }

  // PNG bytes of the 460 × 150 canvas at scale 2 (model values); transparent while the
  // panel is not on screen; none when it cannot be made.
  std::optional<std::vector<std::uint8_t>> snapshotPNG();
  // The screen y of the pill's lower edge: on a screen with a housing the bottom of the
  // expanded pill, otherwise the visible area's top less the margin and the height.
  static double bottomEdge(const draw::Screen& screen);

  // For the view and the probe.
  draw::Layer& canvas() { return *root_; }
  // The layers that change from one animation step to the next (the glow lobes and the
  // dot); everything else changes only with the pill's state.
  std::vector<const draw::Layer*> movingLayers() const;
  double now() const;
  // The loop's clock, which now() reads.
  const Clock& clock() const { return loop_.clock(); }
  double presentedAlpha() const;
  double alpha() const { return alpha_; }
  PillMode mode() const { return mode_; }
  const std::string& captionText() const { return label_->text->text; }
  const std::optional<std::string>& pinned() const { return pinned_; }
  bool shown() const { return host_.isVisible(); }
  bool ignoresMouse() const { return ignoresMouse_; }
  bool notch() const { return geometry_.has_value(); }
  bool expanded() const { return notchExpanded_; }
  draw::Rect pillFrame() const { return pill_->frame(); }
  // The send button's frame in the pill (points, y up).
  draw::Rect sendFrame() const { return send_->frame(); }
  draw::Point origin() const { return origin_; }
  // "red", "ink" or "ink50".
  const char* dotColor() const;
  std::optional<double> pulsePeriod() const { return pulse_; }
  // The sorted names of the hidden elements among camera, dot, hairline, input, label,
  // mark and send.
  std::vector<std::string> hiddenElements() const;
  double labelAlpha() const { return label_->text->color.a; }
  float target() const { return target_; }
  float level() const { return level_; }
  double beam() const { return beam_; }
  struct LobeState {
    draw::Rect frame;
    double opacity;
  };
  std::vector<LobeState> lobes() const;
  double speakingUntil() const { return speakingUntil_; }
  std::optional<double> hideDue() const { return hideDue_; }
  bool animating() const { return timer_ != 0; }
  bool polling() const { return hoverTimer_ != 0; }

 private:
  void buildLayers(const std::string& markPath);
  void resize();
  void layout(double width);
  void fadeIn();
  void fadeOut(double after);
  void schedule(double after, std::function<void()> work);
  void cancelHideWork();
  void startTimer();
  void stopTimer();
  void expandNotch();
  void collapseNotch();
  void placeNotchPanel();
  void poll();
  void refreshScreen();
  void setIgnoresMouse(bool ignores);
  void setDot(const draw::Color& color, std::optional<double> period);
  void animateAlpha(double to, double duration, std::function<void()> done);
  void orderFront();
  void orderOut();
  // Starts the hover poll while there is something to hover (a housing, or the pill on
  // screen) once prepared, and stops it otherwise.
  void updatePolling();
  bool reduceMotion() const { return reduceMotion_; }

  MainLoop& loop_;
  draw::Screens& screens_;
  ports::SoundPort& sounds_;
  PanelHost& host_;
  GlowPillOptions options_;
  std::function<double(const std::string&)> measure_;

  std::optional<draw::NotchGeometry> geometry_;
  bool notchExpanded_ = false;
  draw::NotchHover hover_;
  bool prepared_ = false;
  draw::ScreensObservation screensChanged_;
  TaskId hoverTimer_ = 0;
  TaskId timer_ = 0;
  TaskId hideWork_ = 0;
  std::optional<double> hideDue_;
  bool typing_ = false;
  std::string field_;
  PillMode mode_ = PillMode::kIdle;
  float target_ = 0;
  float level_ = 0;
  double beam_ = 0;
  double speakingUntil_ = 0;
  std::optional<std::string> pinned_;
  double start_ = 0;
  bool reduceMotion_ = false;
  std::optional<double> pulse_;
  draw::Color dotColor_ = draw::theme::ink;

  // The window's alpha: the model value and the running fade.
  double alpha_ = 0;
  struct Fade {
    double from = 0, to = 0, begin = 0, duration = 0;
  };
  std::optional<Fade> fade_;
  TaskId fadeDone_ = 0;
  bool ignoresMouse_ = true;
  draw::Point origin_;

  std::shared_ptr<draw::Layer> root_, pill_, fx_, inner_, camera_, hairline_, mark_, dot_, send_, label_, input_;
  std::vector<std::shared_ptr<draw::Layer>> lobes_;
  std::unique_ptr<draw::FloatingGlass> glass_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The pill's five glow colours, in lobe order.
extern const std::array<draw::Color, 5> kGlowColors;
// The dot's red.
extern const draw::Color kPillRed;

}  // namespace orvanel::app::presence
