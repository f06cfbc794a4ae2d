// The desktop ports of the shell: the status item, the application, the Escape monitors and
// the permission checks.
// Everything here is called on the loop thread, and every callback is raised there.
// Callbacks are public members that the shell fills; an unset callback is never called.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ports/menu_description.h"

namespace orvanel::app::ports {

// The desktop seams of the delegate.

// The status item: an image (a symbol name, or the app's mark) and the text that is both
// its tooltip and its accessibility label.
class StatusItemPort {
 public:
  virtual ~StatusItemPort() = default;
  // `symbol` is the status symbol's name; the item shows the mark instead when it has one.
  virtual void set(const std::string& symbol, const std::string& text) = 0;
  // The status menu, for the whole run.
  virtual void setMenu(std::shared_ptr<Menu> menu) = 0;
  // Pops the status menu up now.
  virtual void openMenu() = 0;
  // Whether a tray shows the item now; false while the desktop has no tray host.
  virtual bool hosted() const { return true; }
};

class ApplicationPort {
 public:
  virtual ~ApplicationPort() = default;
  // Ends the run through the normal termination.
  virtual void terminate() = 0;
  virtual void setMainMenu(std::shared_ptr<Menu> menu) = 0;
};

// A key-down seen by an Escape monitor.
struct KeyPress {
  bool isEscape = false;
  bool anyModifier = false;
  bool repeat = false;
  // Local monitor only: the app window the press went to.
  enum class Window { kOther, kHome, kHistory, kNone };
  Window window = Window::kOther;
  // When the key went down, in milliseconds of the input backend's own clock (the X
  // server's time), compared modulo 2³²; none for a press that came without an event time,
  // which the loop's clock then times when it is handled.
  std::optional<std::uint32_t> timeMs = std::nullopt;
};

enum class EscapeMonitorKind { kGlobal, kLocal };

class EscapeMonitorsPort {
 public:
  virtual ~EscapeMonitorsPort() = default;
  // Installs one monitor; its handler answers whether the key was handled (for the local
  // monitor: swallowed). Returns a token for remove().
  virtual int install(EscapeMonitorKind kind, std::function<bool(const KeyPress&)> handler) = 0;
  virtual void remove(int token) = 0;
};

// The local permission checks; none of them prompts.
class PermissionsPort {
 public:
  virtual ~PermissionsPort() = default;
  virtual bool microphone() = 0;
  virtual bool accessibility() = 0;
  virtual bool screenRecording() = 0;
};

}  // namespace orvanel::app::ports
