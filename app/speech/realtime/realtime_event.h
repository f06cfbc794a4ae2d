// RealtimeEvent: what the realtime client tells its subscriber, and the decoding of the
// service's event texts that produce those events.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanel::app {

struct RealtimeEvent {
  enum class Kind {
    kHeard,            // text, final
    kAudio,            // audio: 16-bit PCM, 24,000 Hz, one channel
    kSay,              // text
    kToolCall,         // callId, name, arguments
    kResponseDone,     // hadToolCall
    kDisconnected,     // text: the reason
    kError,            // text
    kFatal,            // text: the problem; fix
    kReady,
    kSpeechStarted,
    kSpeechStopped,
    kResponseStarted,
  };
  Kind kind = Kind::kReady;
  std::string text;
  bool final = false;
  std::string audio;
  std::string callId;
  std::string name;
  std::string arguments;
  bool hadToolCall = false;
  std::string fix;

  bool operator==(const RealtimeEvent&) const = default;

  static RealtimeEvent of(Kind kind) {
    RealtimeEvent event;
    event.kind = kind;
    return event;
  }
  static RealtimeEvent withText(Kind kind, std::string text) {
    RealtimeEvent event = of(kind);
    event.text = std::move(text);
    return event;
  }
  static RealtimeEvent heard(std::string text, bool final) {
    RealtimeEvent event = withText(Kind::kHeard, std::move(text));
    event.final = final;
    return event;
  }
  static RealtimeEvent audioChunk(std::string bytes) {
    RealtimeEvent event = of(Kind::kAudio);
    event.audio = std::move(bytes);
    return event;
  }
  static RealtimeEvent toolCall(std::string callId, std::string name, std::string arguments) {
    RealtimeEvent event = of(Kind::kToolCall);
    event.callId = std::move(callId);
    event.name = std::move(name);
    event.arguments = std::move(arguments);
    return event;
  }
  static RealtimeEvent responseDone(bool hadToolCall) {
    RealtimeEvent event = of(Kind::kResponseDone);
    event.hadToolCall = hadToolCall;
    return event;
  }
  static RealtimeEvent fatal(std::string problem, std::string fix) {
    RealtimeEvent event = withText(Kind::kFatal, std::move(problem));
    event.fix = std::move(fix);
    return event;
  }
};

// One server event as far as the client reads it.
struct ServerEvent {
  enum class Type {
    kSessionUpdated,
    kSpeechStarted,
    kSpeechStopped,
    kTranscriptionDelta,      // text
    kTranscriptionCompleted,  // text
    kResponseCreated,
    kAudioDelta,              // itemId, audio (nothing when "delta" is missing or no Base64)
    kTranscriptDelta,         // text
    kFunctionCall,            // callId, name, arguments ("{}" when missing)
    kResponseDone,            // hadToolCall
    kError,                   // errorMessage, errorCode
  };
  Type type = Type::kSessionUpdated;
  std::string text;
  std::string itemId;
  std::optional<std::string> audio;
  std::string callId;
  std::string name;
  std::string arguments;
  bool hadToolCall = false;
  std::string errorMessage;  // "realtime error" when missing
  std::string errorCode;     // printed "code", a blank, printed "type"
};

// Decodes one event text: a JSON object with a text "type". Nothing for text that is not
// UTF-8, not JSON, not an object or without a text type, and for types the client ignores.
// Fields that are missing or not texts read as empty unless the table says otherwise.
std::optional<ServerEvent> decodeServerEvent(std::string_view text);

// The problem and the fix of an error that no reconnect can cure.
struct FatalProblem {
  std::string problem;
  std::string fix;
  bool operator==(const FatalProblem&) const = default;
};

// Classifies an error by its message and code text, compared in lower case: out of
// credits, a rejected key or a missing model, in that order; nothing for anything else.
std::optional<FatalProblem> classifyFatal(std::string_view message, std::string_view code);

}  // namespace orvanel::app
