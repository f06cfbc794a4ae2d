// Reads and strictly validates a scene file of the simulated desktop. An unknown key or a
// value of the wrong type is refused with a message that names its place, so that a typo
// in a scene cannot pass silently.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/desktop/sim/scene_model.h"

namespace orvanel::platform::sim {

// The largest scene file accepted.
inline constexpr std::size_t kMaxSceneBytes = 16 * 1024 * 1024;

// Loads the scene at an absolute path. On failure the error reads
// "scene <path>: <place> <problem>", for example "scene /s.json: apps[0].pid must be an
// integer".
Result<SceneModel> loadScene(const std::string& path);

// Validates scene text; `path` names the scene in messages and anchors relative paths.
Result<SceneModel> parseScene(std::string_view text, const std::string& path);

}  // namespace orvanel::platform::sim
