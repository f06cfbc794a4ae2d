// The log reader's stand-in: no position is taken and no change can be told, so every
// read of an OpenCode database reads every row.
#include "knowledge/opencode/sqlite_log/table_changes.h"

namespace orvanel::knowledge::sqlite_log {

Json LogPosition::toJson() const { return Json::object(); }
std::optional<LogPosition> LogPosition::fromJson(const Json&) { return std::nullopt; }
std::optional<LogPosition> readLogPosition(const std::string&) { return std::nullopt; }
TableChangesOutcome changesSince(const std::string&, const LogPosition&,
                                 const std::vector<std::int64_t>&) {
  return TableChangesOutcome{false, {}, "no log reader"};
}

}  // namespace orvanel::knowledge::sqlite_log
