// The port of the teaching card shown while the app learns from a demonstration.
// Everything here is called on the loop thread, and every callback is raised there.
// Callbacks are public members that the shell fills; an unset callback is never called.
#pragma once

#include <functional>
#include <string>

#include "app/ports/port_values.h"

namespace orvanel::app::ports {

class TeachCardPort {
 public:
  virtual ~TeachCardPort() = default;
  virtual void showRecording() = 0;
  virtual void showLearning(const std::string& detail) = 0;
  virtual void showLearned(const std::string& name, const std::string& hint) = 0;
  virtual void showFailed(const std::string& message) = 0;
  virtual void raiseHand(const std::string& question) = 0;
  virtual void lowerHand() = 0;
  virtual void hide(double after) = 0;
  virtual Rect screenRect() const = 0;
  std::function<void()> onEnd;
  std::function<void()> onCancel;
  std::function<void(const std::string&)> onImprove;
  std::function<void()> onHandTapped;
  std::function<void()> onRetry;
};

}  // namespace orvanel::app::ports
