// Formats wall-clock times for the store's time columns.
#include "knowledge/model/iso_time.h"

#include <ctime>

namespace orvanel::knowledge {

std::string isoTimestamp(std::chrono::system_clock::time_point time) {
  // Flooring rounds towards the past before 1970 too: half a second before the epoch gives
  // 1969-12-31T23:59:59Z, where a truncating cast would give 1970-01-01T00:00:00Z.
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char buffer[32];
  const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(buffer, length);
}

}  // namespace orvanel::knowledge
