// Opening FFmpeg's libraries once per process, before the first call into them.
#include "app/media/media_libraries.h"

#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace orvanel::app::media {

Status<> openMediaLibraries() {
  static std::mutex mutex;
  static bool open = false;
  const std::lock_guard lock(mutex);
  if (open) return {};
  if (std::optional<std::string> failed = loadMediaLibraries()) return Error{*failed};
  // The libraries report failures through their return values; their own chatter (encoder
  // statistics, demuxer complaints) would only fill standard error.
  av_log_set_level(AV_LOG_FATAL);
  open = true;
  return {};
}

}  // namespace orvanel::app::media
