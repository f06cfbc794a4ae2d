// The ports of the activity recorder and the History menu over it.
// Everything here is called on the loop thread, and every callback is raised there.
// Callbacks are public members that the shell fills; an unset callback is never called.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ports/menu_description.h"

namespace orvanel::app::hands {
class Hands;
}  // namespace orvanel::app::hands
namespace orvanel::app {
class ActivityHistory;
}  // namespace orvanel::app

namespace orvanel::app::ports {

struct HistoryHealth {
  bool capturing = false;
  std::optional<std::string> problem;
  std::string status = "Not available";
};

class HistoryPort {
 public:
  virtual ~HistoryPort() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void resume() = 0;
  virtual void configureSummaries(const std::shared_ptr<hands::Hands>& hands) = 0;
  virtual HistoryHealth health() const = 0;
  // The recorder itself, for the History menu; none for a stand-in.
  virtual app::ActivityHistory* recorder() { return nullptr; }
};

class HistoryMenuPort {
 public:
  virtual ~HistoryMenuPort() = default;
  virtual std::shared_ptr<Menu> makeMenu() = 0;
  // The recorder that `history` reaches came or went (the conversation that owns it was
  // made): menus already made show its state without waiting to be opened.
  virtual void recorderChanged() = 0;
  std::function<HistoryPort*()> history;
  std::function<void()> onOpen;
  std::function<void(const std::string&)> onResult;
};

}  // namespace orvanel::app::ports
