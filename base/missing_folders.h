// Making the folders a new file needs, owner-only, without touching the ones that exist.
#pragma once

#include <string>
#include <system_error>

namespace orvanel {

// Makes each missing folder of the absolute `path`, outermost first, with mode 0700 (links
// in it are followed). Folders that exist stay exactly as they are; folders made before a
// failure stay too. Returns an empty error_code, EINVAL for a relative path, or the
// failing mkdir's error (generic_category).
std::error_code makeMissingFolders(const std::string& path);

}  // namespace orvanel
