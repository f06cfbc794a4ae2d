// Positions in their JSON form.
#include "knowledge/opencode/sqlite_log/log_position.h"

#include <limits>

namespace orvanel::knowledge::sqlite_log {

namespace {

// Accepts an integer only if it fits T unchanged, and leaves `out` untouched on failure.
template <typename T>
bool readPositionField(const Json& value, const char* key, T& out) {
  const Json* member = jsonMember(value, key);
  // A number held as floating point, such as 1.0, is refused too.
  if (member == nullptr || !member->is_number_integer()) return false;
  std::uint64_t magnitude = 0;
  // The JSON library keeps signed and unsigned integers apart, and a non-negative value may be
  // held as either, so both are brought to one unsigned magnitude.
  if (member->is_number_unsigned()) {
    magnitude = member->get<std::uint64_t>();
  } else {
    const std::int64_t signedValue = member->get<std::int64_t>();
    // Must come before the cast, which would turn -1 into 2^64 - 1.
    if (signedValue < 0) return false;
    magnitude = static_cast<std::uint64_t>(signedValue);
  }
  // For a 32-bit unsigned T, 4294967296 is refused here instead of being cut to 0.
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
  out = static_cast<T>(magnitude);
  return true;
}

}  // namespace

Json LogPosition::toJson() const {
  // `fromJson` looks up these same keys, so a renamed or dropped key makes positions already
  // stored unreadable.
  return Json{{"device", device},
              {"inode", inode},
              {"size", size},
              {"modified_ns", modifiedNanoseconds},
              {"changed_ns", changedNanoseconds},
              {"page_size", pageSize},
              {"salt1", salt1},
              {"salt2", salt2},
              {"frames", frames},
              {"checksum1", checksum1},
              {"checksum2", checksum2}};
}

std::optional<LogPosition> LogPosition::fromJson(const Json& value) {
  LogPosition position;
  // Stops at the first field that is absent or out of range. Fields read before it are already
  // set, which is why the partly filled position is discarded below.
  const bool complete = readPositionField(value, "device", position.device) &&
                        readPositionField(value, "inode", position.inode) &&
                        readPositionField(value, "size", position.size) &&
                        readPositionField(value, "modified_ns", position.modifiedNanoseconds) &&
                        readPositionField(value, "changed_ns", position.changedNanoseconds) &&
                        readPositionField(value, "page_size", position.pageSize) &&
                        readPositionField(value, "salt1", position.salt1) &&
                        readPositionField(value, "salt2", position.salt2) &&
                        readPositionField(value, "frames", position.frames) &&
                        readPositionField(value, "checksum1", position.checksum1) &&
                        readPositionField(value, "checksum2", position.checksum2);
  if (!complete) return std::nullopt;
  return position;
}

}  // namespace orvanel::knowledge::sqlite_log
