// Decoding of the service's events and the classes of fatal errors.
#include "app/speech/realtime/realtime_event.h"

#include <algorithm>
#include <unordered_map>

#include "base/ascii_case.h"
#include "base/base64.h"
#include "base/json_members.h"
#include "base/json_reader.h"
#include "base/json_writer.h"

namespace orvanel::app {
namespace {

std::string textOf(const Json& object, std::string_view key) { return jsonStringOr(object, key, ""); }

// A value as text for the error's code: a text as it is, another value as its JSON text,
// a missing one as nothing.
std::string printedValue(const Json& object, std::string_view key) {
  const Json* value = jsonMember(object, key);
  if (value == nullptr) return "";
  if (value->is_string()) return value->get<std::string>();
  Result<std::string> text = writeJson(*value);
  return text.ok() ? std::move(text).value() : "";
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

const std::unordered_map<std::string_view, ServerEvent::Type>& typesByName() {
  using T = ServerEvent::Type;
  static const std::unordered_map<std::string_view, T> types = {
      {"session.updated", T::kSessionUpdated},
      {"input_audio_buffer.speech_started", T::kSpeechStarted},
      {"input_audio_buffer.speech_stopped", T::kSpeechStopped},
      {"conversation.item.input_audio_transcription.delta", T::kTranscriptionDelta},
      {"conversation.item.input_audio_transcription.completed", T::kTranscriptionCompleted},
      {"response.created", T::kResponseCreated},
      {"response.output_audio.delta", T::kAudioDelta},
      {"response.output_audio_transcript.delta", T::kTranscriptDelta},
      {"response.function_call_arguments.done", T::kFunctionCall},
      {"response.done", T::kResponseDone},
      {"error", T::kError},
  };
  return types;
}

}  // namespace

std::optional<ServerEvent> decodeServerEvent(std::string_view text) {
  Result<Json> parsed = parseJsonDocument(text);
  if (!parsed.ok()) return std::nullopt;
  const Json& object = parsed.value();
  const std::optional<std::string> type = jsonString(object, "type");
  if (!type) return std::nullopt;
  const auto found = typesByName().find(*type);
  if (found == typesByName().end()) return std::nullopt;

  ServerEvent event;
  event.type = found->second;
  switch (event.type) {
    case ServerEvent::Type::kTranscriptionDelta:
    case ServerEvent::Type::kTranscriptDelta:
      event.text = textOf(object, "delta");
      break;
    case ServerEvent::Type::kTranscriptionCompleted:
      event.text = textOf(object, "transcript");
      break;
    case ServerEvent::Type::kAudioDelta:
      event.itemId = textOf(object, "item_id");
      if (const std::optional<std::string> delta = jsonString(object, "delta")) event.audio = base64Decode(*delta);
      break;
    case ServerEvent::Type::kFunctionCall:
      event.callId = textOf(object, "call_id");
      event.name = textOf(object, "name");
      event.arguments = jsonStringOr(object, "arguments", "{}");
      break;
    case ServerEvent::Type::kResponseDone: {
      const Json* response = jsonMember(object, "response");
      const Json* output = response ? jsonMember(*response, "output") : nullptr;
      if (output != nullptr && output->is_array()) {
        event.hadToolCall = std::any_of(output->begin(), output->end(), [](const Json& item) {
          return jsonString(item, "type") == std::optional<std::string>("function_call");
        });
      }
      break;
    }
    case ServerEvent::Type::kError: {
      static const Json kEmpty = Json::object();
      const Json* error = jsonMember(object, "error");
      const Json& details = error != nullptr && error->is_object() ? *error : kEmpty;
      event.errorMessage = jsonStringOr(details, "message", "realtime error");
      event.errorCode = printedValue(details, "code") + " " + printedValue(details, "type");
      break;
    }
    default:
      break;
  }
  return event;
}

std::optional<FatalProblem> classifyFatal(std::string_view message, std::string_view code) {
  const std::string m = asciiLowercased(message);
  const std::string c = asciiLowercased(code);
  if (contains(c, "insufficient_quota") || contains(c, "credit_balance") ||
      contains(m, "you have no credits remaining") || contains(m, "exceeded your current quota")) {
    return FatalProblem{"The voice service's account has run out of credits.",
                        "Add credits for the key in .env (or set AZURE_OPENAI_REALTIME_DEPLOYMENT), then tap "
                        "Right Ctrl."};
  }
  if (contains(c, "invalid_api_key") || c == "http_401" || contains(m, "incorrect api key provided")) {
    return FatalProblem{"The voice service rejected the API key.", "Check the key in .env, then reopen Orvanel."};
  }
  if (contains(c, "model_not_found") || contains(c, "deploymentnotfound") || c == "http_404") {
    return FatalProblem{"The voice model or deployment in .env doesn't exist.",
                        "Fix the model/deployment name in .env, then reopen Orvanel."};
  }
  return std::nullopt;
}

}  // namespace orvanel::app
