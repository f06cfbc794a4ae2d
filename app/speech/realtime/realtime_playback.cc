// The service's events as they change the client: readiness, the accounting of the
// assistant audio being played, the cut-off when the user talks over it, and errors.
#include <algorithm>
#include <atomic>
#include <chrono>

#include "app/speech/realtime/realtime_client.h"
#include "base/ascii_case.h"

namespace orvanel::app {
namespace {

// 16-bit samples at 24,000 per second on one channel.
constexpr long long kBytesPerMillisecond = 48;

long long millisecondsBetween(MonotonicTime from, MonotonicTime to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

bool containsText(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

bool RealtimeClient::hasPendingSpeech() const {
  if (!speakingItem_) return false;
  // Compared in nanoseconds: a partly elapsed millisecond still counts as pending.
  return now() - speakingSince_ < std::chrono::milliseconds(speakingMs_);
}

void RealtimeClient::userInterrupted() {
  if (!speakingItem_) return;
  const long long heard = std::clamp(millisecondsBetween(speakingSince_, now()), 0LL, speakingMs_);
  if (heard < speakingMs_) {
    send(Json{{"type", "conversation.item.truncate"},
              {"item_id", *speakingItem_},
              {"content_index", 0},
              {"audio_end_ms", heard}});
    trace_("realtime: user interrupted; kept " + std::to_string(heard) + " of " + std::to_string(speakingMs_) +
           " ms");
  }
  interruptedItem_ = std::move(speakingItem_);
  speakingItem_.reset();
}

void RealtimeClient::handle(std::string_view text) {
  const std::optional<ServerEvent> decoded = decodeServerEvent(text);
  if (!decoded) return;
  const ServerEvent& event = *decoded;
  using T = ServerEvent::Type;
  using K = Event::Kind;
  switch (event.type) {
    case T::kSessionUpdated:
      if (isReady_) return;
      isReady_ = true;
      if (!fatalUntil_ || now() > *fatalUntil_) backoff_ = 1.0;
      trace_("realtime ready after " + std::to_string(millisecondsBetween(connectionBegan_, now())) + " ms");
      emit(Event::of(K::kReady));
      return;
    case T::kSpeechStarted:
      userInterrupted();
      emit(Event::of(K::kSpeechStarted));
      return;
    case T::kSpeechStopped:
      emit(Event::of(K::kSpeechStopped));
      return;
    case T::kTranscriptionDelta:
      emit(Event::heard(event.text, false));
      return;
    case T::kTranscriptionCompleted:
      emit(Event::heard(event.text, true));
      return;
    case T::kResponseCreated:
      emit(Event::of(K::kResponseStarted));
      return;
    case T::kAudioDelta:
      audioDelta(event);
      return;
    case T::kTranscriptDelta:
      emit(Event::withText(K::kSay, event.text));
      return;
    case T::kFunctionCall:
      emit(Event::toolCall(event.callId, event.name, event.arguments));
      return;
    case T::kResponseDone:
      emit(Event::responseDone(event.hadToolCall));
      return;
    case T::kError:
      handleError(event);
      return;
  }
}

void RealtimeClient::audioDelta(const ServerEvent& event) {
  if (interruptedItem_ && *interruptedItem_ == event.itemId) return;
  if (!event.audio) return;
  if (!speakingItem_) {
    speakingItem_ = event.itemId;
    speakingSince_ = now();
    speakingMs_ = 0;
  } else if (*speakingItem_ != event.itemId) {
    // The new item plays after what is left of the previous one.
    const MonotonicTime previousEnd = speakingSince_ + std::chrono::milliseconds(speakingMs_);
    speakingItem_ = event.itemId;
    speakingSince_ = std::max(now(), previousEnd);
    speakingMs_ = 0;
  }
  speakingMs_ += static_cast<long long>(event.audio->size()) / kBytesPerMillisecond;
  emit(Event::audioChunk(*event.audio));
}

void RealtimeClient::handleError(const ServerEvent& event) {
  const std::string& message = event.errorMessage;
  const std::string lower = asciiLowercased(message);
  if (containsText(message, "ctx_now") && (containsText(lower, "not found") || containsText(lower, "does not exist"))) {
    return;
  }
  if (std::optional<FatalProblem> problem = fatal(message, event.errorCode)) {
    markFatal(*problem);
    return;
  }
  if (!isReady_) {
    trace_("realtime setup rejected: " + message);
    if (semanticTurns() && (containsText(lower, "semantic") || containsText(lower, "turn_detection"))) {
      disableSemanticTurns();
      trace_("realtime: semantic turn detection unsupported here; using silence-based");
    }
    const int generation = generation_;
    emit(Event::withText(Event::Kind::kError, "The voice service rejected the session setup: " + message));
    failed(generation, "setup rejected");
    return;
  }
  if (containsText(lower, "no active response")) return;
  trace_("realtime error: " + message);
  emit(Event::withText(Event::Kind::kError, message));
}

}  // namespace orvanel::app
