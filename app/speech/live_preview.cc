// The voice preview's start, its share of the conversation's events, and its one end.
#include "app/speech/live_preview.h"

namespace orvanel::app {

LivePreview::~LivePreview() {
  // The timeout task captures this, so it must not outlive the object.
  if (previewTimeout_ != 0) loop_.cancel(previewTimeout_);
}

void LivePreview::previewVoice(Completion completion) {
  if (!host_.paused() || host_.textConversation() || host_.responding() || host_.teaching() ||
      host_.taskRunning()) {
    completion(std::nullopt, kRefusedText);
    return;
  }
  // Ends any preview still waiting, giving its caller no audio and an empty message. It must run
  // before the new completion is stored, or it would finish the new one.
  finishPreview(std::nullopt, "");
  previewCompletion_ = std::move(completion);
  previewAudio_.clear();
  host_.enterConnecting();
  host_.restartForVoice();
  // The loop owns the task; this object cancels it at every other end and when destroyed.
  previewTimeout_ = loop_.runAfter(kTimeout, [this] {
    // The task is already running, so its id is cleared to keep finishPreview from cancelling it.
    previewTimeout_ = 0;
    host_.cancelResponse();
    host_.setResponding(false);
    finishPreview(std::nullopt, kTimedOutText);
    host_.restartForVoice();
  });
}

bool LivePreview::offer(const RealtimeEvent& event) {
  if (!waiting()) return false;
  using Kind = RealtimeEvent::Kind;
  switch (event.kind) {
    case Kind::kReady:
      // The sample is requested only once the restarted connection is ready.
      host_.setResponding(true);
      host_.requestVoicePreview();
      return true;
    case Kind::kResponseStarted:
      host_.setResponding(true);
      return true;
    case Kind::kAudio:
      previewAudio_ += event.audio;
      return true;
    case Kind::kSay:
    case Kind::kToolCall:
      return true;
    case Kind::kResponseDone:
      // Cleared before finishPreview, which recomputes the state from the conversation's flags.
      host_.setResponding(false);
      if (previewAudio_.empty()) {
        finishPreview(std::nullopt, kNoAudioText);
      } else {
        // The argument is a copy, so clearing previewAudio_ inside finishPreview does not empty
        // it.
        finishPreview(previewAudio_, "");
      }
      return true;
    case Kind::kDisconnected:
    case Kind::kError:
    case Kind::kFatal:
      host_.setResponding(false);
      finishPreview(std::nullopt, kUnavailableText);
      // The preview has ended, but false lets the conversation handle the failure too.
      return false;
    case Kind::kHeard:
    case Kind::kSpeechStarted:
    case Kind::kSpeechStopped:
      return false;
  }
  return false;
}

void LivePreview::stopForPauseOrResume() {
  if (!waiting()) return;
  host_.cancelResponse();
  finishPreview(std::nullopt, kStoppedText);
}

void LivePreview::finishPreview(std::optional<std::string> audio, const std::string& message) {
  // With no completion waiting this does nothing, so each caller is answered at most once.
  if (!previewCompletion_) return;
  Completion completion = std::move(previewCompletion_);
  // A moved-from std::function has an unspecified value, and waiting() relies on this being empty.
  previewCompletion_ = nullptr;
  previewAudio_.clear();
  if (previewTimeout_ != 0) {
    loop_.cancel(previewTimeout_);
    previewTimeout_ = 0;
  }
  host_.recomputeState();
  // Called last, with all preview state reset, so the completion may itself start another preview.
  completion(std::move(audio), message);
}

}  // namespace orvanel::app
