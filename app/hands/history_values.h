// The activity history's values that travel to and from the action service: a 10-minute
// block (with the apps it lists), sent for a summary, and the summary that comes back.
// Plain values with no storage behind them; the history's JSON forms of App and Block
// live with its other records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanel::app::hands {

// An app as a block lists it. An absent bundle equals only an absent bundle.
struct HistoryApp {
  std::string name{};
  std::optional<std::string> bundle{};
  bool operator==(const HistoryApp&) const = default;
  auto operator<=>(const HistoryApp&) const = default;
};

// One 10-minute block, computed from segments ("rules", created 0) or stored with a
// model summary ("model"). lastEntryID and deletionRevision make a read block a ticket for
// saving a summary later.
struct HistoryBlock {
  double start = 0;
  double end = 0;
  std::string title{};
  std::string summary{};
  std::vector<HistoryApp> apps{};
  std::int64_t entryCount = 0;
  std::string source{};
  double created = 0;
  std::optional<std::int64_t> lastEntryID{};
  std::optional<std::int64_t> deletionRevision{};
};

// A model-written title and summary of one block.
struct HistorySummary {
  std::string title;
  std::string summary;
  bool operator==(const HistorySummary&) const = default;

  // Decodes a JSON object whose "title" and "summary" are both present and strings;
  // other keys are ignored. Anything else gives nothing.
  static std::optional<HistorySummary> decode(std::string_view json);
};

}  // namespace orvanel::app::hands
