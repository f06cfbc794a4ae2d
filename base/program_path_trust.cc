// The line between the system's path and the program's own, read off its folders.
#include "base/program_path_trust.h"

#include <optional>
#include <string>

#include "base/path_text.h"

namespace orvanel {

PathTrust pathTrustOf(const ProgramFolders& folders, const Environment& environment) {
  PathTrust trust;
  // Normalised because walks compare trust entries as lexically normal text.
  trust.systemFolders.push_back(lexicallyNormalPath(folders.home));
  for (const char* variable : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    const std::optional<std::string> named = lookup(environment, variable);
    // An unset, empty or relative value adds nothing: "data" is skipped, while "/srv/data/" is
    // normalised and added.
    if (named && !named->empty() && named->front() == '/') {
      trust.systemFolders.push_back(lexicallyNormalPath(*named));
    }
  }
  for (const UserFolder* folder : {&folders.data, &folders.logs, &folders.preferences}) {
    // A folder with an empty root is left out of the program's own.
    if (!folder->root.empty()) trust.ownFolders.push_back(folder->path());
  }
  return trust;
}

}  // namespace orvanel
