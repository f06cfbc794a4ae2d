// Recording stand-ins for the delegate's desktop seams (the status item, the application
// object, the Escape monitors and the permission checks) and for its audio neighbours (the
// sounds, the audio engine, the microphone switch and the sample player). They report to a
// CallLog and answer what a test sets.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/shell/inert_neighbours.h"

namespace orvanel::app::shell {

class RecordingStatusItem final : public ports::StatusItemPort {
 public:
  // `hasMark`: whether the item shows the app's mark (printed as the image "mark").
  RecordingStatusItem(const CallLog& log, bool hasMark) : log_(log), hasMark_(hasMark) {}
  void set(const std::string& symbol, const std::string& text) override {
    log_.record("StatusItem.set", Json::array({hasMark_ ? "mark" : symbol, text}));
    this->symbol = symbol;
    this->text = text;
  }
  void setMenu(std::shared_ptr<ports::Menu> menu) override { this->menu = std::move(menu); }
  void openMenu() override { log_.record("StatusItem.openMenu"); }
  bool hosted() const override { return isHosted; }
  std::string symbol;
  std::string text;
  std::shared_ptr<ports::Menu> menu;
  // Whether a tray shows the item.
  bool isHosted = true;

 private:
  const CallLog& log_;
  bool hasMark_;
};

class RecordingApplication final : public ports::ApplicationPort {
 public:
  explicit RecordingApplication(const CallLog& log) : log_(log) {}
  void terminate() override {
    log_.record("Application.terminate");
    if (onTerminate) onTerminate();
  }
  void setMainMenu(std::shared_ptr<ports::Menu> menu) override { mainMenu = std::move(menu); }
  std::function<void()> onTerminate;  // runs the termination, as the toolkit would
  std::shared_ptr<ports::Menu> mainMenu;

 private:
  const CallLog& log_;
};

class RecordingEscapeMonitors final : public ports::EscapeMonitorsPort {
 public:
  explicit RecordingEscapeMonitors(const CallLog& log) : log_(log) {}
  int install(ports::EscapeMonitorKind kind, std::function<bool(const ports::KeyPress&)> handler) override {
    const int token = nextToken_++;
    log_.record("Escape.install", Json::array({kind == ports::EscapeMonitorKind::kGlobal ? "global" : "local"}));
    monitors[token] = Monitor{kind, std::move(handler)};
    return token;
  }
  void remove(int token) override {
    const auto found = monitors.find(token);
    if (found == monitors.end()) return;
    log_.record("Escape.remove", Json::array({found->second.kind == ports::EscapeMonitorKind::kGlobal ? "global" : "local"}));
    monitors.erase(found);
  }
  // Sends one key-down through the latest monitor of that kind; nothing when none is
  // installed.
  std::optional<bool> press(ports::EscapeMonitorKind kind, const ports::KeyPress& key) {
    for (auto it = monitors.rbegin(); it != monitors.rend(); ++it) {
      if (it->second.kind == kind) return it->second.handler(key);
    }
    return std::nullopt;
  }

  struct Monitor {
    ports::EscapeMonitorKind kind;
    std::function<bool(const ports::KeyPress&)> handler;
  };
  std::map<int, Monitor> monitors;

 private:
  const CallLog& log_;
  int nextToken_ = 1;
};

class SetPermissions final : public ports::PermissionsPort {
 public:
  bool microphone() override { return microphoneAllowed; }
  bool accessibility() override { return accessibilityAllowed; }
  bool screenRecording() override { return screenRecordingAllowed; }
  bool microphoneAllowed = true;
  bool accessibilityAllowed = true;
  bool screenRecordingAllowed = true;
};

class RecordingSounds final : public ports::SoundPort {
 public:
  explicit RecordingSounds(const CallLog& log) : log_(log) {}
  void preload() override { log_.record("Sounds.preload"); }
  void play(ports::Sound sound) override { log_.record("Sounds.play", Json::array({ports::soundName(sound)})); }
  void stop(ports::Sound sound) override { log_.record("Sounds.stop", Json::array({ports::soundName(sound)})); }
  void setSpeechPlaying(bool playing) override { speechPlaying = playing; }
  bool speechPlaying = false;

 private:
  const CallLog& log_;
};

class RecordingAudioIO final : public ports::AudioPort {
 public:
  RecordingAudioIO(const CallLog& log, std::function<void(std::function<void()>)> postToLoop)
      : log_(log), post_(std::move(postToLoop)) {}
  void play(const ports::Audio& audio) override { log_.record("AudioIO.play", Json::array({audio.size()})); }
  void flush() override { log_.record("AudioIO.flush"); }
  // Like an engine that cannot start: the completion gets false on a later turn.
  void startAsync(std::function<void(bool)> completion) override {
    log_.record("AudioIO.startAsync");
    lastStart = completion;
    if (answersAtOnce && post_) post_([completion] { completion(false); });
  }
  void stopAsync() override { log_.record("AudioIO.stopAsync"); }
  // The completion of the latest startAsync, for a test to call.
  std::function<void(bool)> lastStart;
  // When false (a test's fake), startAsync only keeps its completion.
  bool answersAtOnce = true;

 private:
  const CallLog& log_;
  std::function<void(std::function<void()>)> post_;
};

class RecordingVoiceCapture final : public ports::VoiceCapturePort {
 public:
  explicit RecordingVoiceCapture(const CallLog& log) : log_(log) {}
  void setEnabled(bool enabled) override { log_.record("VoiceCapture.setEnabled", Json::array({enabled})); }

 private:
  const CallLog& log_;
};

class RecordingVoicePreview final : public ports::VoicePreviewPort {
 public:
  explicit RecordingVoicePreview(const CallLog& log) : log_(log) {}
  void stop() override { log_.record("VoicePreview.stop"); }
  bool play(const ports::Audio& audio, std::function<void()> onFinish) override {
    log_.record("VoicePreview.play", Json::array({audio.size()}));
    lastFinish = std::move(onFinish);
    return !fails;
  }
  bool fails = true;  // like a machine without a player
  std::function<void()> lastFinish;

 private:
  const CallLog& log_;
};

}  // namespace orvanel::app::shell
