// The ports of the app's page windows: settings, onboarding, work and the History window.
// Everything here is called on the loop thread, and every callback is raised there.
// Callbacks are public members that the shell fills; an unset callback is never called.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/ports/port_values.h"

namespace orvanel::app::ports {

class SettingsPort {
 public:
  virtual ~SettingsPort() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  std::function<void(bool)> onHistory;
  std::function<void(bool)> onScreenSharing;
  std::function<void()> onOpenHistory;
  std::function<void()> onSignInEmail;
  std::function<void()> onHealth;
  std::function<void()> onReplay;
  std::function<void(std::function<void(const std::string&)>)> onPreview;
};

class OnboardingPort {
 public:
  virtual ~OnboardingPort() = default;
  virtual bool isActive() const = 0;
  virtual bool shouldPresent() const = 0;
  virtual std::optional<Rect> homeFrame() const = 0;
  virtual void start(bool replay) = 0;
  virtual void yieldToExternalUI() = 0;
  virtual void bringForward() = 0;
  virtual void back() = 0;
  virtual void hover(bool hovering) = 0;
  virtual void commandTap() = 0;
  virtual void doubleTap() = 0;
  virtual void teachTap() = 0;
  virtual void submit(const std::string& text) = 0;
  virtual void microphone(const Audio& audio) = 0;
  // Whether the last run ended because the window manager closed its window (a close is no
  // consent to be heard); false while active and after a run that was finished.
  virtual bool closedByWindow() const { return false; }
  std::function<void()> onBegin;
  std::function<void()> onFinish;
  std::function<void(std::function<void(const std::string&)>)> onPreview;
  std::function<void()> onStopPreview;
  std::function<void()> onSettings;
};

class WorkPort {
 public:
  virtual ~WorkPort() = default;
  virtual void show() = 0;
  std::function<void()> onTimeline;
};

class HistoryWindowPort {
 public:
  virtual ~HistoryWindowPort() = default;
  virtual void show() = 0;
};

}  // namespace orvanel::app::ports
