// Pausing and resuming the conversation, cutting off a reply, the notice queue and what is
// put back into a new connection.
#include "app/live/live.h"

namespace orvanel::app {

// Moves the conversation between paused, live and text use, and lets queued notices out one at a
// time. Both pause and resume first end a waiting voice preview, marking its reply as interrupted.
// The flags paused_, textConversation_ and responding_ decide what may be sent, so the order in
// which they change matters.
void Live::endPreview() {
  if (!preview_.waiting()) return;
  replyInterrupted_ = true;
  preview_.stopForPauseOrResume();
}

void Live::previewVoice(
    std::function<void(std::optional<ports::Audio>, const std::string&)> completion) {
  preview_.previewVoice([completion = std::move(completion)](std::optional<std::string> audio,
                                                             const std::string& message) {
    if (!audio) {
      completion(std::nullopt, message);
      return;
    }
    const auto* bytes = reinterpret_cast<const std::byte*>(audio->data());
    completion(ports::Audio(bytes, bytes + audio->size()), message);
  });
}

bool Live::interruptReply() {
  if ((paused_ && !textConversation_) || replyInterrupted_) return false;
  if (responding_) {
    // Makes a second call return false until the flag is cleared. With no response running but
    // speech still pending, playback is cut and nothing is cancelled.
    replyInterrupted_ = true;
  } else if (!realtime_->hasPendingSpeech()) {
    return false;
  }
  responseWanted_ = false;
  realtime_->userInterrupted();
  if (output_ != nullptr) output_->flush();
  if (responding_) realtime_->cancelResponse();
  setState(tasks_.task() ? State::kWorking : paused_ ? State::kPaused : State::kLive);
  return true;
}

void Live::pause() {
  removePointedNote();
  endPreview();
  if (paused_ && !textConversation_) return;
  // Must come before textConversation_ is cleared: with paused_ set and no text conversation,
  // interruptReply returns at once.
  interruptReply();
  textConversation_ = false;
  chats_.endSession();
  awaitingTranscript_ = false;
  pendingReplies_.clear();
  tasks_.dropPending();
  paused_ = true;
  // Without this, a capture begun before the pause could still add its note after a quick resume.
  ++speechSnapshotGeneration_;
  latestSpeechSnapshot_.reset();
  realtime_->deleteItem("ctx_now");
  responseWanted_ = false;
  if (output_ != nullptr) output_->flush();
  realtime_->clearInput();
  setState(State::kPaused);
}

void Live::resume() {
  endPreview();
  if (!paused_) return;
  paused_ = false;
  chats_.endSession();
  activeChat_.reset();
  activeUserText_.clear();
  textConversation_ = false;
  realtime_->clearInput();
  realtime_->retryNow();
  realtime_->connect();
  setState(realtime_->isReady() && microphoneReady_ ? State::kLive : State::kConnecting);
  deliverNotice();
}

void Live::togglePause() {
  if (paused_) {
    resume();
  } else {
    pause();
  }
}

void Live::appendNotice(Notice notice) {
  notices_.push_back(std::move(notice));
  deliverNotice();
}

void Live::deliverNotice() {
  if (!textConversation_ && (paused_ || !microphoneReady_)) return;
  if (responding_ || !realtime_->isReady() || notices_.empty()) return;
  // Set before sending, so another call cannot send a second notice during this response.
  responding_ = true;
  Notice notice = std::move(notices_.front());
  notices_.pop_front();
  activeChat_ = notice.chat ? notice.chat : chats_.currentSession();
  if (notice.role == "user") activeUserText_ = notice.text;
  responseChat_ = activeChat_;
  if (textConversation_ && paused_) setState(State::kThinking);
  if (notice.role == "user") {
    realtime_->sendUserText(notice.text);
  } else {
    realtime_->sendSystemMessage(notice.text);
  }
}

void Live::rememberAfterReconnect() {
  // The history note needs a ready link; the task and teaching notes are passed on regardless.
  if (realtime_->isReady()) refreshHistoryNote();
  if (std::optional<std::string> note = tasks_.reconnectNote()) realtime_->addSystemNote(*note);
  if (teaching())
    realtime_->addSystemNote("After a reconnect: the user is still demonstrating a task.");
}

}  // namespace orvanel::app
