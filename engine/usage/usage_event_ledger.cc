// The event ledger of a usage scan, made from the cache's records when a scan reads or resets a log.
#include "engine/usage/usage_event_ledger.h"

#include "base/json_writer.h"
#include "base/sha256.h"

namespace orvanel::engine {

std::uint64_t usageEventIdentity(std::string_view timestamp, const Json* perTurn, const Json* running) {
  // The counters as the writer writes them (keys sorted), whatever order the log used.
  const auto written = [](const Json* value) {
    const Result<std::string> text = writeJson(value != nullptr ? *value : Json());
    return text ? text.value() : std::string();
  };
  Sha256Stream digest;
  digest.update(timestamp);
  digest.update("\n");
  digest.update(written(perTurn));
  digest.update("\n");
  digest.update(written(running));
  const std::string hex = digest.hexDigest();
  std::uint64_t identity = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    const char c = hex[i];
    identity = identity << 4 | static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  return identity;
}

UsageEventLedger::UsageEventLedger(const NativeUsageCache& cache) {
  for (const auto& [path, record] : cache.files) {
    for (const std::uint64_t identity : record.countedEvents) owners_.emplace(identity, path);
  }
}

UsageEventLedger::Seen UsageEventLedger::lookup(std::uint64_t identity, std::string_view log) const {
  const auto found = owners_.find(identity);
  if (found == owners_.end()) return Seen::kNew;
  return found->second == log ? Seen::kInThisLog : Seen::kInAnotherLog;
}

void UsageEventLedger::add(std::uint64_t identity, std::string_view log) { owners_.emplace(identity, log); }

void UsageEventLedger::forget(const NativeUsageFile& record, std::string_view log) {
  for (const std::uint64_t identity : record.countedEvents) {
    if (const auto found = owners_.find(identity); found != owners_.end() && found->second == log) {
      owners_.erase(found);
    }
  }
}

}  // namespace orvanel::engine
