// The desktop picture: which files may be shown, the desktop's installed pictures in their
// fixed order, and the read-back that proves what every display shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"

namespace orvanel::engine {

// True only for a path whose lower-cased extension is png, jpg, jpeg or heic and whose
// entry itself (lstat, no link followed) is a regular file.
bool wallpaperFileIsSafe(const std::string& path);

// The installed pictures under the desktop's picture folders, rebuilt on every call: every
// safe file found by a recursive walk that skips names beginning with "." and never follows
// a link, as a standardized path, in a stable order of whole paths under the process
// locale's collation with digits compared by value (paths that compare equal keep their
// walk order).
std::vector<std::string> installedWallpaperCandidates(platform::Desktop& desktop);

// Whether each of the first paths.size() displays shows the path at its position, reading them
// again every 20 ms on the desktop's clock until `timeoutMs` has passed; the first reading
// comes before any wait. A display without a picture never matches.
bool desktopImagesMatch(platform::Desktop& desktop, const std::vector<std::string>& paths,
                        std::int64_t timeoutMs);

// Every display's picture, standardized, in display order; nothing for a display that
// reports none.
std::vector<std::optional<std::string>> currentDesktopPictures(platform::Desktop& desktop,
                                                               std::size_t displayCount);

}  // namespace orvanel::engine
