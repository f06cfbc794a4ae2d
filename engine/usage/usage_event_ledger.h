// Which session log counted each token event, across every log of the usage cache, so that an
// event counts once wherever it stands: in its own log, in an archived copy, in a slice of a
// log or in a copy that went on with new events.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/json.h"
#include "engine/usage/native_usage_cache.h"

namespace orvanel::engine {

// What makes two token events the same event: its timestamp with its per-turn and running
// counters as written (either may be missing), folded to 64 bits of their SHA-256.
std::uint64_t usageEventIdentity(std::string_view timestamp, const Json* perTurn, const Json* running);

// The most identities one log's record keeps (8 bytes each in memory, about 11 in the cache
// file); past it the log's later events are still counted but no longer recognised in a copy,
// and the record says so (NativeUsageFile::countedEventsTruncated).
inline constexpr std::size_t kUsageMaximumEventIdentities = 200000;

// The identities every record of a cache counted, each with the path of the log that counted
// it. The paths are views of the cache's own keys: the cache must outlive the ledger, and a
// record the ledger knows must not be erased from the cache without forget().
class UsageEventLedger {
 public:
  explicit UsageEventLedger(const NativeUsageCache& cache);

  enum class Seen {
    kNew,           // no log counted it
    kInThisLog,     // `log` counted it already (the log repeats it)
    kInAnotherLog,  // another log counted it: here it is a copy
  };
  Seen lookup(std::uint64_t identity, std::string_view log) const;

  // Notes that `log` (a key of the cache) counted the event.
  void add(std::uint64_t identity, std::string_view log);

  // Drops the identities `record`, the record of `log`, counted, as it is reset or removed.
  void forget(const NativeUsageFile& record, std::string_view log);

 private:
  std::unordered_map<std::uint64_t, std::string_view> owners_;
};

// Where a log's token events are being counted: the ledger of the whole cache and the log's
// path as the cache keys it. Without a ledger, events are counted as their own log gives them.
struct UsageEventScope {
  UsageEventLedger* ledger = nullptr;
  std::string_view log;
};

}  // namespace orvanel::engine
