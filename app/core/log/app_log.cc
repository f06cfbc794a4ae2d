// Each call opens, appends and closes, so the file may be removed or replaced between
// calls; the whole line goes out in one write(2).
#include "app/core/log/app_log.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app/core/log/private_log_file.h"

namespace orvanel::app {

std::string logDate(WallTime time) {
  const time_t seconds = std::chrono::system_clock::to_time_t(time);
  struct tm parts {};
  gmtime_r(&seconds, &parts);
  char text[64];
  const std::size_t length = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &parts);
  return std::string(text, length);
}

void AppLog::trace(std::string_view message) const {
  std::string line = logDate(clock_.wallNow());
  line += " [";
  line += std::to_string(::getpid());
  line += "] ";
  line.append(message);
  line += '\n';
  UniqueFd fd = openPrivateAppendFile(path_);
  if (!fd.valid()) return;
  ssize_t written;
  do {
    written = ::write(fd.get(), line.data(), line.size());
  } while (written < 0 && errno == EINTR);
}

}  // namespace orvanel::app
