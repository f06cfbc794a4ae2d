// Session log line accounting: advancing one log's record over the bytes appended since the
// last scan, and the counter arithmetic every usage sum shares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/sha256.h"
#include "engine/protocol/local_tool_error.h"
#include "engine/usage/native_usage_cache.h"
#include "engine/usage/usage_event_ledger.h"

namespace orvanel::engine {

inline constexpr std::size_t kUsageReadChunkBytes = 1048576;
inline constexpr std::size_t kUsageLongestLineBytes = 1048576;
inline constexpr std::size_t kUsagePrefilterBytes = 200;
inline constexpr std::size_t kUsageMaximumPeriodKeys = 10000;
inline constexpr std::int64_t kUsageLongContextInputTokens = 272000;

// The six token counters, in the order they are written and merged.
inline constexpr std::string_view kUsageCounterNames[6] = {
    "input_tokens",  "cached_input_tokens",     "cache_write_input_tokens",
    "output_tokens", "reasoning_output_tokens", "total_tokens"};

// One discovered session log.
struct NativeUsageSource {
  std::string path;
  std::uint64_t size = 0;
  double modified = 0;  // seconds since 1970, 0 when unknown
};

// The granule of the shared read buffer for a reader of whole chunks: 2 MiB, the
// rate-limit probe's largest window and the size of an x86-64 huge page.
inline constexpr std::size_t kUsageReadBufferBytes = 2097152;
// The granule of a buffer for a read below one chunk: a page.
inline constexpr std::size_t kUsageSmallReadGranuleBytes = 4096;

// This thread's read buffer of at least `bytes` bytes, kept from call to call and never
// filled: each reader looks only at the bytes its reads put there. A request of a chunk
// (kUsageReadChunkBytes) or more gets at least 2 MiB in huge pages; a smaller one, while
// the buffer is smaller still, gets only its own bytes rounded up to a page. Valid until
// the next call. Throws std::bad_alloc when no memory is left.
char* usageReadBuffer(std::size_t bytes);

// Reads the log from the record's offset, up to the size discovery saw, in chunks of at
// most 1 MiB, until the budget or the deadline (on the clock's monotonic time) is reached, and
// feeds every byte read to `digest`. Returns the bytes read. Fails with "local_tool_failed"
// and the system's text when the log cannot be opened, positioned or read, and with
// "usage_source_changed" when it is no longer a regular file; the record then keeps what
// the chunks before the failure changed. Events are counted within `scope` (processLine).
ToolResult<std::int64_t> scanFile(const NativeUsageSource& source, NativeUsageFile& state,
                                  std::int64_t byteBudget, MonotonicTime deadline,
                                  const Clock& clock, Sha256Stream& digest,
                                  const UsageEventScope& scope = {});

// Splits a chunk into lines, carrying an unfinished last line in `pending`, dropping lines
// over 1 MiB, and hands every complete line to processLine.
void consume(std::string_view chunk, NativeUsageFile& state, const UsageEventScope& scope = {});

// Accounts one complete line (without its newline). False only when it is not valid JSON.
// With a ledger in `scope`, a token event its log already counted is a duplicate, one another
// log counted is a copy (copiedEvents), and neither is counted again; every event counted
// goes into the ledger and the record's countedEvents.
bool processLine(std::string_view line, NativeUsageFile& state, const UsageEventScope& scope = {});

// Whether the text (a line's first 200 bytes as valid UTF-8) opens a conversation item or a
// text event, which carry no tokens: the two prefilter patterns, matched from the start.
bool matchesIrrelevantEnvelope(std::string_view text);
bool matchesIrrelevantMessage(std::string_view text);

// Merges `values` into map[key]. An empty key records nothing; a new key of a map already
// holding 10,000 keys is refused, and then the call returns true.
bool recordPeriod(std::string_view key, const CounterMap& values, PeriodMap& map);

// Adds the six counters of `values` into `target`, saturating at the 64-bit bounds; the
// target then holds all six.
void merge(const CounterMap& values, CounterMap& target);

// Merges every key of `source` into `target`, without a key limit.
void mergePeriods(const PeriodMap& source, PeriodMap& target);

// Exactly the six counters, 0 for a missing one, every other key dropped.
CounterMap normalizedTotals(const CounterMap& counters);

// a + b and a - b, held at the signed 64-bit bounds instead of overflowing.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);
std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b);

}  // namespace orvanel::engine
