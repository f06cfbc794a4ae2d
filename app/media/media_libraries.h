// FFmpeg's libraries, which the app's media load at their first use (ffmpeg_on_demand.cc)
// instead of at every start of the app.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace orvanel::app::media {

// Loads libavutil, libswscale, libavcodec and libavformat now (each once per process, never
// unloaded). Nothing when all loaded; otherwise the first failure, naming the library and
// the loader's reason.
std::optional<std::string> loadMediaLibraries();

// Loads the libraries (loadMediaLibraries) and keeps them quiet on standard error; every
// entry of the media that calls FFmpeg calls this first, so no later call depends on a load.
// The error names the library that could not be loaded (descriptors or memory short, a
// broken installation); a later call tries again. Safe from any thread.
Status<> openMediaLibraries();

}  // namespace orvanel::app::media
