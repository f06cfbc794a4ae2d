// The port of the voice conversation and what the shell gives the one it creates.
// Everything here is called on the loop thread, and every callback is raised there.
// Callbacks are public members that the shell fills; an unset callback is never called.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ports/history_ports.h"
#include "app/ports/pointing_ports.h"
#include "app/ports/sound_ports.h"

namespace orvanel::app::hands {
class Hands;
}  // namespace orvanel::app::hands

namespace orvanel::app::ports {

enum class LiveState { kConnecting, kLive, kHearing, kThinking, kWorking, kPaused, kOffline };
// The state's raw value, e.g. "connecting".
const char* liveStateName(LiveState state);
std::optional<LiveState> liveStateNamed(const std::string& name);

// The voice conversation. It owns its action-service client and its activity history.
class LivePort {
 public:
  virtual ~LivePort() = default;
  virtual void start() = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual void togglePause() = 0;
  virtual void toggleTeaching() = 0;
  virtual void stopTeaching() = 0;
  virtual void cancelTeaching() = 0;
  // Learns again from the last demonstration.
  virtual void retryLearning() = 0;
  virtual void type(const std::string& text, std::optional<std::string> thread) = 0;
  virtual void stopTask() = 0;
  virtual void setScreenSharing(bool on) = 0;
  // The completion gets the collected audio (none on failure) and a message.
  virtual void previewVoice(std::function<void(std::optional<Audio>, const std::string&)> completion) = 0;
  virtual void micAudio(const Audio& audio) = 0;
  virtual void setMicrophoneReady(bool ready) = 0;
  // Stops the current spoken reply; true when there was one.
  virtual bool interruptReply() = 0;
  // Takes what the user circled: resumes listening when paused and sends it on.
  virtual void point(const PointedSnapshot& snapshot) = 0;
  virtual bool paused() const = 0;
  virtual bool teaching() const = 0;
  virtual bool taskRunning() const = 0;
  virtual bool textConversation() const = 0;
  virtual LiveState state() const = 0;
  virtual std::shared_ptr<hands::Hands> hands() const = 0;
  virtual HistoryPort& activityHistory() = 0;
  std::function<void(LiveState)> onState;
  std::function<void(const std::string&)> onHeard;
  std::function<void(const std::string&)> onSay;
  std::function<void(const std::string&)> onProgress;
  std::function<void(std::optional<std::string>)> onTaskQuestion;
  // A finished task or quick action: its "status" and "message".
  std::function<void(const std::string& status, const std::string& message)> onResult;
  std::function<void(const std::string&)> onError;
  std::function<void(const std::string& problem, const std::string& fix)> onFatal;
  std::function<void()> onPointedReady;
  std::function<void()> onTeachStarted;
  std::function<void()> onTeachCancelled;
  std::function<void(const std::string&)> onTeachFailed;
  std::function<void(const std::string&)> onTeachLearning;
  std::function<void(const std::string& name, const std::string& hint)> onTeachLearned;
  std::function<void(const std::string&)> onRaiseHand;
  std::function<void()> onLowerHand;
};

// What the delegate gives the conversation it creates.
struct LiveArguments {
  std::string apiKey;
  SpeechOutputPort* output = nullptr;  // outlives the conversation
  bool speechContextEnabled = true;
  bool speechContextHistoryMode = false;
  bool microphoneReady = false;
};

}  // namespace orvanel::app::ports
