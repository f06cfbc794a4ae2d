// The ports of the app's presence on screen: the pill, the agent cursor, the home panel,
// the notice panel, the thinking card and the command-key gestures.
// Everything here is called on the loop thread, and every callback is raised there.
// Callbacks are public members that the shell fills; an unset callback is never called.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ports/port_values.h"
#include "base/json.h"

namespace orvanel::app::ports {

enum class PillMode { kIdle, kListening, kHearing, kWorking, kSpeaking };
const char* pillModeName(PillMode mode);

// The pill's default linger in seconds.
inline constexpr double kDefaultLinger = 0.9;

class PillPort {
 public:
  virtual ~PillPort() = default;
  virtual void prepare() = 0;
  virtual void set(PillMode mode, std::optional<std::string> caption, double linger) = 0;
  virtual void caption(const std::string& text) = 0;
  virtual void pin(const std::string& text) = 0;
  virtual void unpin() = 0;
  virtual void dismiss() = 0;
  virtual void openTyping() = 0;
  virtual void closeTyping() = 0;
  virtual bool isTyping() const = 0;
  virtual void micAudio(const Audio& audio) = 0;
  virtual void speechAudio(const Audio& audio) = 0;
  virtual void speechStopped() = 0;
  std::function<void(bool)> onHomeHover;
  std::function<std::optional<Rect>()> homeHoverFrame;
  std::function<void(const std::string&)> onSubmit;
  std::function<void()> onTypingCancelled;
};

class CursorPort {
 public:
  virtual ~CursorPort() = default;
  virtual void move(Point to, std::function<void()> landed) = 0;
  virtual void hide() = 0;
};

class HomePort {
 public:
  virtual ~HomePort() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void progress(const std::string& text) = 0;
  virtual std::optional<Rect> screenRect() const = 0;
  // The page's skill list: given a completion that takes a JSON array of skill objects.
  std::function<void(std::function<void(const Json&)>)> loadSkills;
  std::function<void(const std::string&)> onAsk;
  std::function<void(const std::string& thread, const std::string& text)> onReply;
  std::function<void()> onStop;
  std::function<void()> onHistory;
  std::function<void()> onSettings;
  // The page's Quit: the way out when no tray shows the status menu.
  std::function<void()> onQuit;
};

class NoticePort {
 public:
  virtual ~NoticePort() = default;
  // No `hideAfter`: the notice stays until hidden.
  virtual void show(const std::string& title, const std::string& body, std::optional<double> hideAfter) = 0;
  virtual void hide(double after) = 0;
};

class ThinkingPort {
 public:
  virtual ~ThinkingPort() = default;
  virtual bool active() const = 0;
  virtual void begin(const std::string& header) = 0;
  virtual void step(const std::string& text) = 0;
  virtual void finish(const std::string& status) = 0;
  virtual void hide() = 0;
};

class CommandTapPort {
 public:
  virtual ~CommandTapPort() = default;
  virtual void start(bool prompt) = 0;
  virtual bool isDrawing() const = 0;
  virtual void cancelDrawing() = 0;
  std::function<void()> onTap;
  std::function<void()> onUndoTap;
  std::function<void()> onDoubleTap;
  std::function<void()> onTeachTap;
  std::function<bool()> drawingAllowed;
  std::function<void()> onDrawStart;
  std::function<void(const std::vector<Point>&)> onDraw;
  std::function<void()> onDrawCancelled;
  std::function<void(const std::vector<Point>&)> onDrawEnd;
};

}  // namespace orvanel::app::ports
