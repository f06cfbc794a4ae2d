// LivePreview: the conversation's voice preview. Reconnects with the configured voice,
// asks the speech service for a sample, collects its audio instead of playing it and hands
// it to the caller. The conversation owns one and offers it every event first. Main loop
// only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/loop/main_loop.h"
#include "app/speech/realtime/realtime_event.h"

namespace orvanel::app {

// What the preview needs of the conversation that owns it.
class LivePreviewHost {
 public:
  virtual ~LivePreviewHost() = default;
  virtual bool paused() const = 0;
  virtual bool textConversation() const = 0;
  virtual bool responding() const = 0;
  virtual void setResponding(bool responding) = 0;
  virtual bool teaching() const = 0;
  virtual bool taskRunning() const = 0;
  // `state` becomes connecting.
  virtual void enterConnecting() = 0;
  // Recomputes `state` from the conversation's flags.
  virtual void recomputeState() = 0;
  // The realtime client's calls the preview makes.
  virtual void restartForVoice() = 0;
  virtual void requestVoicePreview() = 0;
  virtual void cancelResponse() = 0;
};

class LivePreview {
 public:
  // The collected audio (none on failure) and a message that is empty on success.
  using Completion = std::function<void(std::optional<std::string> audio, const std::string& message)>;

  inline static const std::string kRefusedText =
      "Pause voice and let the current request finish before previewing.";
  inline static const std::string kNoAudioText = "No preview audio arrived. Try again.";
  inline static const std::string kUnavailableText =
      "Voice preview is unavailable. Check the voice service and try again.";
  inline static const std::string kTimedOutText =
      "The preview didn't arrive. Check your connection and try again.";
  inline static const std::string kStoppedText = "Preview stopped.";
  static constexpr auto kTimeout = std::chrono::seconds(25);

  // `host` and `loop` must outlive this object.
  LivePreview(LivePreviewHost& host, MainLoop& loop) : host_(host), loop_(loop) {}
  ~LivePreview();
  LivePreview(const LivePreview&) = delete;
  LivePreview& operator=(const LivePreview&) = delete;

  // Starts a preview, or refuses it at once while voice is not paused or work is under way.
  void previewVoice(Completion completion);
  // Offers an event first; true when the preview consumed it. A drop, error or fatal
  // problem ends a waiting preview and is left to the ordinary handling.
  bool offer(const RealtimeEvent& event);
  // Ends a waiting preview because the conversation was paused or resumed.
  void stopForPauseOrResume();
  bool waiting() const { return static_cast<bool>(previewCompletion_); }

 private:
  void finishPreview(std::optional<std::string> audio, const std::string& message);

  LivePreviewHost& host_;
  MainLoop& loop_;
  Completion previewCompletion_;
  std::string previewAudio_;
  TaskId previewTimeout_ = 0;
};

}  // namespace orvanel::app
