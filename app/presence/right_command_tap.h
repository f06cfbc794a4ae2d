// RightCommandTap: the app's global gestures from two modifier keys, whatever program is in
// front: a tap of right Command, a double tap of right Command, a tap of right Option, and
// a pointing stroke drawn with the left button while right Command is held. It listens to
// the global input listener (or, while that cannot be installed, to the app's own windows),
// recognizes the gestures with a small state machine on the events' own times, and reports
// them through the callbacks of ports::CommandTapPort: the tap callbacks posted to the loop,
// the drawing callbacks called inline. It only listens; no event is changed or swallowed.
//
// Loop thread only. Destroying it cancels its retry timer; tap callbacks posted earlier and
// events still scheduled by the listener then do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/log/app_log.h"
#include "app/core/loop/main_loop.h"
#include "app/presence/local_input_monitor.h"
#include "app/ports/pill_ports.h"
#include "platform/input/input_listener.h"

namespace orvanel::app::presence {

using platform::input::InputEvent;
using platform::input::InputEventType;

class RightCommandTap final : public ports::CommandTapPort {
 public:
  // A press of a key coming sooner than this after its own release is a key bounce.
  static constexpr std::uint32_t kEchoWindowMs = 80;
  // A press held less than this is a tap.
  static constexpr std::uint32_t kTapLimitMs = 350;
  // A tap released at most this long after the previous single tap is a double tap.
  static constexpr std::uint32_t kDoubleTapWindowMs = 350;
  static constexpr double kStartDistance = 3.0;
  static constexpr double kPointSpacing = 1.0;
  static constexpr double kInstallRetrySeconds = 2.0;
  // The flags that spoil a right Command press (Shift, Control, Option, secondary Fn) and a
  // right Option press (Shift, Control, Command, secondary Fn).
  static constexpr platform::EventFlags kCommandSpoilers = 0x8E0000;
  static constexpr platform::EventFlags kOptionSpoilers = 0x960000;

  struct Seams {
    MainLoop* loop = nullptr;
    Trace trace;
    // The app's answer to "is accessibility on", as its health check gives it.
    std::function<bool()> accessibilityTrusted;
    std::unique_ptr<platform::input::InputListener> listener;
    // Optional; must outlive the object.
    LocalInputMonitor* localMonitor = nullptr;
  };
  // `seams.loop` must outlive the object.
  explicit RightCommandTap(Seams seams);
  ~RightCommandTap() override;
  RightCommandTap(const RightCommandTap&) = delete;
  RightCommandTap& operator=(const RightCommandTap&) = delete;

  // Writes the trust line, installs the local monitor and the listener; while the listener
  // cannot be installed, says why once ("Right Ctrl tap unavailable: " and the listener's
  // reason) and tries again every 2.0 s until it can, then says "Right Ctrl tap installed".
  // `prompt` changes nothing: no permission prompt exists here.
  void start(bool prompt) override;
  bool isDrawing() const override { return !stroke_.empty(); }
  void cancelDrawing() override;

  // The state machine: one event as the listener or the local monitor delivered it.
  void handle(InputEventType type, const InputEvent& event);

 private:
  bool install();
  void finishDrawing();
  void drag(const InputEvent& event);
  void flagsChanged(const InputEvent& event);
  void press(std::int64_t key, platform::EventFlags flags, platform::EventFlags spoilers,
             std::uint32_t now);
  void release(std::int64_t key, std::uint32_t now);
  // Another key, button or scroll came in: no tap, no stroke.
  void interrupt();
  void postTap(std::function<void(RightCommandTap&)> report);
  platform::input::InputHandler eventHandler(bool onlyWithoutListener);

  MainLoop& loop_;
  Trace trace_;
  std::function<bool()> accessibilityTrusted_;
  std::unique_ptr<platform::input::InputListener> listener_;
  LocalInputMonitor* localMonitor_;
  bool localInstalled_ = false;
  bool reportedUnavailable_ = false;
  TaskId retry_ = 0;
  // Weakly held by everything that may run after the object is gone.
  std::shared_ptr<RightCommandTap*> self_;

  std::optional<std::uint32_t> downAt_;
  std::int64_t downKey_ = 0;
  bool spoiled_ = false;
  bool mouseUsed_ = false;
  std::optional<ports::Point> anchor_;
  std::vector<ports::Point> stroke_;
  std::optional<std::uint32_t> lastRelease_;  // none: the distant past
  std::int64_t lastReleasedKey_ = -1;         // the watched key `lastRelease_` released
  bool echoPress_ = false;
  std::optional<std::uint32_t> lastCommandTap_;
};

}  // namespace orvanel::app::presence
