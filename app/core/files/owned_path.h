// The one check of whether a path names something inside the app's own folders, for paths
// that outside text (the action service, the model) put forward: a task's result that the
// home panel opens with one click, a learned skill's folder before files are moved or
// deleted there.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvanel::app {

class Config;

// The real path of `path` when all hold: it is absolute; its real path (every link
// resolved) lies strictly inside the real path of one of `folders` (folders that do not
// exist are skipped); it is a regular file or a directory; it is owned by the effective
// user. Nothing otherwise.
std::optional<std::string> ownedPath(const std::string& path,
                                     const std::vector<std::string>& folders);

// The app's own folders: the data folder and the skills folder ("CORVANTIS_SKILLS_DIR"
// when configured, else "skills" in the data folder).
std::vector<std::string> appOwnedFolders(const Config& config);

}  // namespace orvanel::app
