// The events the app puts into the conversation: microphone audio, messages, context
// items, the history note, tool results, response requests and instruction updates.
#include "app/speech/realtime/realtime_client.h"
#include "app/speech/realtime/realtime_instructions.h"
#include "base/base64.h"

namespace orvanel::app {
namespace {

constexpr char kHistoryItem[] = "history_recent";
constexpr char kSilentNoteRequest[] =
    "Note to yourself what the user just said about the task. If something that would change the skill is "
    "genuinely unclear and can't be inferred, call raise_hand with one short question. Otherwise reply with just: ok";
constexpr char kVoiceSampleRequest[] = "Say exactly: Hi, I'm Orvanel. What would you like to do today?";

Json messageItem(const std::string& role, const std::string& text, const char* id = nullptr) {
  Json item{{"type", "message"},
            {"role", role},
            {"content", Json::array({Json{{"type", "input_text"}, {"text", text}}})}};
  if (id != nullptr) item["id"] = id;
  return Json{{"type", "conversation.item.create"}, {"item", std::move(item)}};
}

const Json& responseCreate() {
  static const Json event{{"type", "response.create"}};
  return event;
}

}  // namespace

void RealtimeClient::sendAudio(std::string_view pcm) {
  if (!isReady_) return;
  // Written directly into one reused buffer: Base64 needs no escaping, and this runs for
  // every microphone chunk.
  audioText_.assign("{\"audio\":\"");
  base64Append(audioText_, pcm);
  audioText_ += "\",\"type\":\"input_audio_buffer.append\"}";
  sendText(audioText_);
}

void RealtimeClient::clearInput() {
  if (isReady_) send(Json{{"type", "input_audio_buffer.clear"}});
}

void RealtimeClient::cancelResponse() {
  if (isReady_) send(Json{{"type", "response.cancel"}});
}

void RealtimeClient::sendSystemMessage(const std::string& text) {
  send(messageItem("system", text));
  send(responseCreate());
}

void RealtimeClient::sendUserText(const std::string& text) {
  send(messageItem("user", text));
  send(responseCreate());
}

void RealtimeClient::createResponse() { send(responseCreate()); }

void RealtimeClient::addSystemNote(const std::string& text) { send(messageItem("system", text)); }

void RealtimeClient::replaceHistoryNote(const std::string& note, const Sender& sender) {
  Sender use = sender;
  if (!use) {
    if (!isReady_) return;
    use = [this](const Json& event) { return send(event); };
  }
  if (!historyNoteConnection_ || *historyNoteConnection_ != generation_) {
    historyNotePresent_ = false;
    historyNoteConnection_ = generation_;
  }
  if (historyNotePresent_) {
    if (!use(Json{{"type", "conversation.item.delete"}, {"item_id", kHistoryItem}})) return;
    historyNotePresent_ = false;
  }
  if (!note.empty()) historyNotePresent_ = use(messageItem("system", note, kHistoryItem));
}

bool RealtimeClient::sendToolResult(const std::string& callId, const std::string& output, bool respond) {
  if (!isReady_) return false;
  const bool sent = send(Json{{"type", "conversation.item.create"},
                              {"item", Json{{"type", "function_call_output"}, {"call_id", callId}, {"output", output}}}});
  if (sent && respond) send(responseCreate());
  return sent;
}

bool RealtimeClient::addContext(const std::string& id, const std::string& text,
                                const std::vector<RealtimeImage>& images) {
  if (!socket_) return false;
  Json content = Json::array({Json{{"type", "input_text"}, {"text", text}}});
  for (const RealtimeImage& image : images) {
    content.push_back(Json{{"type", "input_image"},
                           {"image_url", "data:image/jpeg;base64," + base64Encode(image.jpeg)},
                           {"detail", image.detail}});
  }
  return send(Json{{"type", "conversation.item.create"},
                   {"item", Json{{"id", id}, {"type", "message"}, {"role", "user"}, {"content", std::move(content)}}}});
}

void RealtimeClient::deleteItem(const std::string& id) {
  send(Json{{"type", "conversation.item.delete"}, {"item_id", id}});
}

void RealtimeClient::silentThink() {
  send(Json{{"type", "response.create"},
            {"response", Json{{"output_modalities", Json::array({"text"})}, {"instructions", kSilentNoteRequest}}}});
}

void RealtimeClient::previewVoice() {
  send(Json{{"type", "response.create"},
            {"response", Json{{"conversation", "none"},
                              {"input", Json::array()},
                              {"tools", Json::array()},
                              {"tool_choice", "none"},
                              {"output_modalities", Json::array({"audio"})},
                              {"instructions", kVoiceSampleRequest}}}});
}

void RealtimeClient::setSkills(const Json& skills) {
  skillsText_ = realtimeSkillsText(skills);
  if (!isReady_) return;
  send(Json{{"type", "session.update"},
            {"session", Json{{"type", "realtime"}, {"instructions", realtimeInstructions(skillsText_, false)}}}});
}

void RealtimeClient::setTeaching(bool teaching) {
  teaching_ = teaching;
  send(Json{{"type", "session.update"},
            {"session", Json{{"type", "realtime"},
                             {"instructions", realtimeInstructions(skillsText_, teaching)},
                             {"audio", Json{{"input", inputAudio(teaching)}}}}}});
}

}  // namespace orvanel::app
