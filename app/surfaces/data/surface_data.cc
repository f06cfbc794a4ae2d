/*
 * Builds the home page's JSON from chat threads and from the "skill.json" files in the skill
 * folders. home() and thread() convert what the chat store holds, while skills() walks the
 * folders, passes every parsed object to skillPayload() and sorts the results. The functions share
 * no state. Input of the wrong shape is replaced by a default or left out, so the keys a page
 * reads are present with the expected type, as long as an enricher leaves them so.
 */
#include "app/surfaces/data/surface_data.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "app/core/files/bounded_file.h"
#include "app/teach/skill_appearance.h"
#include "app/chats/chat_derived.h"
#include "base/ascii_case.h"

namespace orvanel::app::surfaces {
namespace {

// An empty array passes this check and isListOfObjects() alike.
bool isListOfTexts(const Json& value) {
  return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& item) { return item.is_string(); });
}

bool isListOfObjects(const Json& value) {
  return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& item) { return item.is_object(); });
}

std::string lineFeedsAsSpaces(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// Trimmed of white space and line breaks at both ends, lower-cased (ASCII): what the
// task-brief check compares.
bool beginsWithGoal(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  // With "  Goal: tidy up", start is 2 and the five characters taken are "Goal:", which match once
  // lower-cased. For blank text start equals the size, which substr accepts, and the empty piece
  // does not match.
  static constexpr std::string_view kGoal = "goal:";
  return asciiLowercased(std::string_view(text).substr(start, kGoal.size())) == kGoal;
}

// One message whose task id begins with "legacy-" marks the whole thread. Searching backwards from
// position 0 makes rfind a plain prefix test.
bool isLegacyThread(const ChatThread& thread) {
  return std::any_of(thread.messages.begin(), thread.messages.end(), [](const ChatMessage& message) {
    return message.taskId && message.taskId->rfind("legacy-", 0) == 0;
  });
}

// Accepts a plain list of names or a list of objects. From
// [{"name":"folder"},{"name":"size","if_not_given":"small"}] the result is ["folder"], because an
// input with a fallback need not be asked for. A list mixing texts and objects gives an empty
// list.
Json skillInputs(const Json* inputs) {
  if (inputs == nullptr) return Json::array();
  if (isListOfTexts(*inputs)) return *inputs;
  Json names = Json::array();
  if (!isListOfObjects(*inputs)) return names;
  for (const Json& input : *inputs) {
    // The presence of the key decides, whatever its value, so even a null fallback leaves the
    // input out.
    if (input.contains("if_not_given")) continue;
    const Json* name = jsonMember(input, "name");
    if (name != nullptr && name->is_string()) names.push_back(*name);
  }
  return names;
}

Json textListOrEmpty(const Json* value) {
  return value != nullptr && isListOfTexts(*value) ? *value : Json::array();
}

}  // namespace

// Shifts the chat epoch to 1970 while still in seconds, then scales to milliseconds.
double SurfaceData::milliseconds(ChatTime time) { return (time + kChatEpochAfterUnixEpoch) * 1000.0; }

Json SurfaceData::chatItem(const ChatThread& thread, const Thumbnails& thumbnails) {
  std::string thumb;
  if (thread.result && !thumbnails.empty()) {
    // Thumbnails are keyed by the result's exact text. A result without one leaves `thumb` empty,
    // and "result" still reports true.
    if (const auto found = thumbnails.find(*thread.result); found != thumbnails.end()) thumb = found->second;
  }
  return Json{{"id", thread.id},
              {"kind", std::string(chatKindName(thread.kind))},
              {"title", thread.title},
              {"last", lineFeedsAsSpaces(chatThreadLastLine(thread))},
              {"updated", milliseconds(thread.updated)},
              {"status", std::string(chatStatusName(chatThreadStatus(thread)))},
              {"thumb", thumb},
              {"result", thread.result.has_value()}};
}

Json SurfaceData::home(const ChatStore& store, const Json& skills, const Thumbnails& thumbnails,
                       const std::optional<Json>& running) {
  Json chats = Json::array();
  for (const ChatThread& thread : store.threads()) chats.push_back(chatItem(thread, thumbnails));
  return Json{{"chats", std::move(chats)}, {"skills", skills}, {"running", running ? *running : Json(nullptr)}};
}

Json SurfaceData::thread(const ChatThread& thread) {
  // Worked out over the whole thread before the loop, so a brief that comes ahead of the first
  // "legacy-" message is dropped too.
  const bool legacy = isLegacyThread(thread);
  Json messages = Json::array();
  for (const ChatMessage& message : thread.messages) {
    if (message.role != "user" && message.role != "assistant" && message.role != "task") continue;
    // In other threads a user line beginning "goal:" is the user's own text and stays.
    if (legacy && message.role == "user" && beginsWithGoal(message.text)) continue;
    Json item{{"role", message.role}, {"text", message.text}, {"at", milliseconds(message.at)}};
    if (message.status) item["status"] = std::string(chatStatusName(*message.status));
    messages.push_back(std::move(item));
  }
  return Json{{"id", thread.id},
              {"title", thread.title},
              {"messages", std::move(messages)},
              {"result", thread.result.has_value()}};
}

std::string SurfaceData::skillsRoot(const Config& config) {
  if (auto configured = config.value("CORVANTIS_SKILLS_DIR")) return *configured;
  return config.paths().data + "/skills";
}

Json SurfaceData::skillPayload(const Json& skill, const SkillEnricher& enrich) {
  const Json* id = jsonMember(skill, "id");
  const Json* name = jsonMember(skill, "name");
  // Values of the wrong type are treated like missing ones, so a numeric "id" becomes "".
  Json payload{{"id", id != nullptr && id->is_string() ? *id : Json("")},
               {"name", name != nullptr && name->is_string() ? *name : Json("Skill")},
               {"inputs", skillInputs(jsonMember(skill, "inputs"))},
               {"steps", textListOrEmpty(jsonMember(skill, "steps"))},
               {"inferred", textListOrEmpty(jsonMember(skill, "inferred"))}};
  // Runs last, so the enricher sees the finished keys and may overwrite them. It must leave "name"
  // a string, since the sort in skills() reads it as one.
  if (enrich) enrich(skill, payload);
  return payload;
}

Json SurfaceData::skills(const std::string& root, const SkillEnricher& enrich) {
  std::vector<Json> payloads;
  std::error_code error;
  // The error_code forms do not throw for a missing or unreadable folder. Such a root gives an
  // empty list, and an error midway ends the walk with the skills found so far.
  std::filesystem::directory_iterator entries(root, error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    if (SkillAppearance::isArchive(name)) continue;
    const auto text = readBoundedFile(entries->path().string() + "/skill.json", kSkillFileLimit);
    if (!text) continue;
    // With exceptions off, invalid JSON gives a discarded value, which is no object and is skipped
    // by the next check.
    Json skill = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!skill.is_object()) continue;
    // Fills in an absent "id" alone. One of the wrong type is left for skillPayload(), which turns
    // it into "".
    if (!skill.contains("id")) skill["id"] = name;
    payloads.push_back(skillPayload(skill, enrich));
  }
  // Directory order is unspecified, so the list needs sorting to be steady between calls. Strings
  // compare byte by byte, which puts "Zip" before "apple".
  std::stable_sort(payloads.begin(), payloads.end(), [](const Json& left, const Json& right) {
    return left["name"].get_ref<const std::string&>() < right["name"].get_ref<const std::string&>();
  });
  return Json(std::move(payloads));
}

}  // namespace orvanel::app::surfaces
