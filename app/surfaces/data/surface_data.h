// SurfaceData: the JSON payloads the home page shows, built fresh on every call from the chat
// store and the skill folders. Nothing here reports an error: unreadable folders or files,
// invalid JSON and wrongly typed keys fall back to empty or default values.
//
// Page times are milliseconds since 1970 (fractions kept).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/core/paths/config.h"
#include "app/chats/chat_store.h"
#include "base/json.h"

namespace orvanel::app::surfaces {

// Result text to thumbnail (normally a PNG data URL).
using Thumbnails = std::map<std::string, std::string>;

// Adds a skill's appearance keys to its payload, given the skill object it was built from.
using SkillEnricher = std::function<void(const Json& skill, Json& payload)>;

// Largest "skill.json" read; a larger file counts as unreadable.
inline constexpr std::size_t kSkillFileLimit = 1024 * 1024;

class SurfaceData {
 public:
  // {"chats": one item per thread in the store's order, "skills": `skills` unchanged,
  //  "running": `running` or null}.
  static Json home(const ChatStore& store, const Json& skills, const Thumbnails& thumbnails,
                   const std::optional<Json>& running);
  // One chat item: "id", "kind", "title", "last" (line feeds as spaces), "updated",
  // "status", "thumb" ("" without a result or a thumbnail for it) and "result".
  static Json chatItem(const ChatThread& thread, const Thumbnails& thumbnails);
  // {"id", "title", "messages", "result"}: the user, assistant and task lines, without the
  // task brief that legacy threads stored as a user line beginning "goal:".
  static Json thread(const ChatThread& thread);

  // The skills folder: the configuration value "CORVANTIS_SKILLS_DIR", else "skills" in
  // the app's data folder.
  static std::string skillsRoot(const Config& config);
  // The payloads of the skills under `root`, sorted by "name" (code-point order, stable);
  // archived copies, unreadable entries and non-object "skill.json" files are left out. A
  // skill without "id" takes its folder's name.
  static Json skills(const std::string& root, const SkillEnricher& enrich = {});
  // "id", "name" ("Skill" when missing), "inputs" (the names the user must supply),
  // "steps" and "inferred", then the appearance keys `enrich` adds.
  static Json skillPayload(const Json& skill, const SkillEnricher& enrich = {});

  // A chat time as page milliseconds.
  static double milliseconds(ChatTime time);
};

}  // namespace orvanel::app::surfaces
