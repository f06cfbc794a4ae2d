// Line accounting. Most lines of a session log are conversation items and text events; a
// hand matcher recognises them from their first 200 bytes so that they are never parsed.
#include "engine/usage/usage_line_accounting.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "base/json_members.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "base/utf8_prefix.h"

namespace orvanel::engine {
namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

struct AlignedFree {
  void operator()(char* bytes) const { std::free(bytes); }
};

// --- The prefilter matcher: the two anchored patterns, white space as ICU's \s. ---

// ICU's white space among the ASCII characters, asked once: most prefilter text is ASCII.
const std::array<bool, 0x80>& asciiWhiteSpace() {
  static const std::array<bool, 0x80> table = [] {
    std::array<bool, 0x80> spaces{};
    for (UChar32 c = 0; c < 0x80; ++c) spaces[c] = u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
    return spaces;
  }();
  return table;
}

class PrefilterCursor {
 public:
  explicit PrefilterCursor(std::string_view text) : text_(text) {}

  void skipSpace() {
    while (at_ < text_.size()) {
      const unsigned char byte = static_cast<unsigned char>(text_[at_]);
      if (byte < 0x80) {
        if (!asciiWhiteSpace()[byte]) return;
        ++at_;
        continue;
      }
      const std::size_t length = utf8SequenceLength(text_, at_);
      if (length == 0) return;
      if (!u_hasBinaryProperty(decode(at_, length), UCHAR_WHITE_SPACE)) return;
      at_ += length;
    }
  }

  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // `word`, then optional white space.
  bool token(std::string_view word) {
    if (!literal(word)) return false;
    skipSpace();
    return true;
  }

  // A quoted text of anything but quotes.
  bool anyQuoted() {
    if (!literal("\"")) return false;
    const std::size_t close = text_.find('"', at_);
    if (close == std::string_view::npos) return false;
    at_ = close + 1;
    skipSpace();
    return true;
  }

  bool digits() {
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    if (at_ == start) return false;
    skipSpace();
    return true;
  }

  bool oneOfQuoted(std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) {
      const std::size_t start = at_;
      if (literal("\"") && literal(word) && literal("\"")) return true;
      at_ = start;
    }
    return false;
  }

  std::size_t position() const { return at_; }
  void reset(std::size_t at) { at_ = at; }

 private:
  UChar32 decode(std::size_t at, std::size_t length) const {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text_[at + i]); };
    if (length == 2) return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    if (length == 3) return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
           (byte(3) & 0x3F);
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// The shared opening: {"timestamp":"…", optionally "ordinal":N, then "type":
bool envelopeOpening(PrefilterCursor& cursor) {
  if (!cursor.literal("{")) return false;
  cursor.skipSpace();
  if (!cursor.token("\"timestamp\"") || !cursor.token(":") || !cursor.anyQuoted() ||
      !cursor.token(",")) {
    return false;
  }
  // The optional ordinal: a failed attempt falls back to where it began, as the pattern's
  // optional group does; "type" cannot then follow, since both begin with a quote.
  const std::size_t before = cursor.position();
  if (!(cursor.token("\"ordinal\"") && cursor.token(":") && cursor.digits() &&
        cursor.token(","))) {
    cursor.reset(before);
  }
  return cursor.token("\"type\"") && cursor.token(":");
}

// --- JSON numbers read from logs: any number, fraction cut toward zero, saturated. ---

std::optional<std::int64_t> logInteger(const Json& value, bool requireNonNegative) {
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    const std::int64_t number = value.get<std::int64_t>();
    if (requireNonNegative && number < 0) return std::nullopt;
    return number;
  }
  if (value.is_number_unsigned()) {
    const std::uint64_t number = value.get<std::uint64_t>();
    return number > static_cast<std::uint64_t>(kInt64Max) ? kInt64Max
                                                          : static_cast<std::int64_t>(number);
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (std::isnan(number)) return std::nullopt;
    if (requireNonNegative && number < 0) return std::nullopt;
    const double cut = std::trunc(number);
    if (cut >= 9223372036854775807.0) return kInt64Max;
    if (cut <= -9223372036854775808.0) return kInt64Min;
    return static_cast<std::int64_t>(cut);
  }
  return std::nullopt;
}

std::int64_t counter(const CounterMap& map, std::string_view name) { return map.valueOrZero(name); }

// The six counters of `cumulative` less those of `previous` when none went down, else the
// whole of `cumulative`.
CounterMap runningTotalGrowth(const CounterMap& cumulative, const CounterMap& previous) {
  bool grew = !previous.empty();
  for (std::string_view name : kUsageCounterNames) {
    if (counter(cumulative, name) < counter(previous, name)) grew = false;
  }
  CounterMap values;
  for (std::string_view name : kUsageCounterNames) {
    values.set(name, grew ? saturatingSubtract(counter(cumulative, name), counter(previous, name))
                          : counter(cumulative, name));
  }
  return values;
}

// The values a token event with per-turn counters records (after the gap check) and their
// model. False when the event holds no usable per-turn counter (nothing is recorded).
bool perTurnValues(const Json& last, const CounterMap& cumulative, NativeUsageFile& state, CounterMap& values,
                   std::string& model) {
  // 7. Per-turn increments.
  CounterMap increments;
  for (std::string_view name : kUsageCounterNames) {
    if (const Json* value = jsonMember(last, name)) {
      if (std::optional<std::int64_t> number = logInteger(*value, true)) {
        increments.set(name, *number);
      }
    }
  }
  if (increments.empty()) {
    if (!cumulative.empty()) state.previousCumulative = cumulative;
    return false;
  }
  // 8. Gap check against the previous cumulative counters.
  values = increments;
  if (!cumulative.empty() && !state.previousCumulative.empty()) {
    bool grew = true;
    for (const auto& [name, value] : cumulative) {
      if (value < counter(state.previousCumulative, name)) grew = false;
    }
    for (const auto& [name, value] : state.previousCumulative) {
      if (counter(cumulative, name) < value) grew = false;
    }
    if (grew) {
      CounterMap differences;
      for (std::string_view name : kUsageCounterNames) {
        differences.set(name, saturatingSubtract(counter(cumulative, name),
                                                 counter(state.previousCumulative, name)));
      }
      const auto matches = [&](std::string_view name) {
        const std::optional<std::int64_t> increment = increments.lookup(name);
        return increment && *increment == counter(differences, name);
      };
      if (!(matches("input_tokens") && matches("output_tokens"))) {
        ++state.recoveredEvents;
        model = "unknown-counter-gap";
      }
      values = std::move(differences);
    }
  }
  return true;
}

void tokenEvent(const Json& record, const Json& payload, NativeUsageFile& state, const UsageEventScope& scope) {
  const std::string timestamp = jsonStringOr(record, "timestamp", "");
  // 1. Rate limits, kept by the newest timestamp, also for events skipped below.
  if (const Json* limits = jsonMember(payload, "rate_limits");
      limits != nullptr && limits->is_object() && !timestamp.empty() &&
      (!state.latestRateTimestamp || *state.latestRateTimestamp < timestamp)) {
    if (Result<std::string> text = writeJson(*limits)) {
      state.latestRateTimestamp = timestamp;
      state.latestRateJSON = text.value();
    }
  }
  // 2.
  const Json* info = jsonMember(payload, "info");
  if (info == nullptr || !info->is_object()) return;
  const Json* last = jsonMember(*info, "last_token_usage");
  if (last != nullptr && !last->is_object()) last = nullptr;
  // 3. Cumulative counters count only when every value is a number.
  CounterMap cumulative;
  if (const Json* total = jsonMember(*info, "total_token_usage");
      total != nullptr && total->is_object()) {
    for (const auto& [name, value] : total->items()) {
      std::optional<std::int64_t> number = logInteger(value, false);
      if (!number) {
        cumulative.clear();
        break;
      }
      cumulative.set(name, *number);
    }
  }
  // An event with neither per-turn nor running counters holds nothing to count, and the
  // totals can no longer claim to hold every event.
  if (last == nullptr && cumulative.empty()) {
    ++state.uncountedEvents;
    return;
  }
  // 4. Inherited: copied from a parent session, stamped before this one began.
  if (!state.sessionStart.empty() && timestamp < state.sessionStart) {
    ++state.inheritedEvents;
    if (!cumulative.empty()) state.previousCumulative = cumulative;
    return;
  }
  // 5. Duplicate: the same cumulative counters again.
  if (!cumulative.empty() && cumulative == state.previousCumulative) {
    ++state.duplicateEvents;
    state.previousCumulative = cumulative;
    return;
  }
  // The same event counted before, in this log or another (a copy, whole or in part).
  const Json* running = jsonMember(*info, "total_token_usage");
  const std::uint64_t identity = usageEventIdentity(timestamp, last, running);
  if (scope.ledger != nullptr) {
    const UsageEventLedger::Seen seen = scope.ledger->lookup(identity, scope.log);
    if (seen != UsageEventLedger::Seen::kNew) {
      ++(seen == UsageEventLedger::Seen::kInThisLog ? state.duplicateEvents : state.copiedEvents);
      if (!cumulative.empty()) state.previousCumulative = cumulative;
      return;
    }
  }
  // 6.
  if (cumulative.empty()) ++state.fallbackEvents;
  CounterMap values;
  std::string model = state.model;
  if (last == nullptr) {
    // Only the running total: the event's usage is its growth since the session's previous
    // running total, or the whole total when there is none before it (or it went down). Like
    // any usage recovered from counters, it is unpriced: the growth may span turns of
    // several models.
    ++state.recoveredEvents;
    values = runningTotalGrowth(cumulative, state.previousCumulative);
    model = "unknown-counter-gap";
  } else if (!perTurnValues(*last, cumulative, state, values, model)) {
    return;
  }
  // 9.
  values.set("total_tokens",
             saturatingAdd(counter(values, "input_tokens"), counter(values, "output_tokens")));
  ++state.tokenEvents;
  if (state.countedEvents.size() < kUsageMaximumEventIdentities) {
    state.countedEvents.push_back(identity);
    if (scope.ledger != nullptr) scope.ledger->add(identity, scope.log);
  } else {
    state.countedEventsTruncated = true;
  }
  const bool longContext = counter(values, "input_tokens") > kUsageLongContextInputTokens;
  // 10.
  const std::string hour = firstCodePoints(timestamp, 13);
  const std::string bucket =
      hour + "|" + model + "|" + state.tier + "|" + (longContext ? "long" : "short");
  bool refused = recordPeriod(bucket, values, state.costBuckets);
  merge(values, state.totals);
  refused = recordPeriod(hour, values, state.hourly) || refused;
  refused = recordPeriod(firstCodePoints(timestamp, 10), values, state.daily) || refused;
  refused = recordPeriod(firstCodePoints(timestamp, 7), values, state.monthly) || refused;
  if (refused) state.periodsTruncated = true;
  // 11.
  if (!cumulative.empty()) state.previousCumulative = std::move(cumulative);
}

// The oversized-line rule: count the line unless its start is a prefiltered record.
void dropOversizedLine(NativeUsageFile& state, std::string_view chunkPart, bool goesOn) {
  const std::string text = validUtf8(std::string_view(state.pending).substr(0, kUsagePrefilterBytes)) +
                           validUtf8(chunkPart.substr(0, kUsagePrefilterBytes));
  if (!matchesIrrelevantEnvelope(text) && !matchesIrrelevantMessage(text)) ++state.droppedLines;
  state.pending.clear();
  state.discardingOversizedLine = goesOn;
}

std::string systemText(int error) { return std::strerror(error); }

// While a log is read, its unfinished line lives in one buffer of this thread, kept from log
// to log: a line carried across chunks then grows no fresh buffer for every log, and the
// record keeps a buffer just the size of what is left unfinished, mostly nothing.
class PendingLineLoan {
 public:
  explicit PendingLineLoan(std::string& pending) : pending_(pending) {
    std::string& spare = spareLine();
    spare.assign(pending_);
    pending_.swap(spare);
  }
  PendingLineLoan(const PendingLineLoan&) = delete;
  PendingLineLoan& operator=(const PendingLineLoan&) = delete;

  ~PendingLineLoan() {
    std::string& own = spareLine();  // the record's own buffer since the loan began
    try {
      own.assign(pending_);
    } catch (const std::bad_alloc&) {
      return;  // the record keeps the loaned buffer and with it the bytes
    }
    pending_.swap(own);
  }

 private:
  static std::string& spareLine() {
    thread_local std::string spare;
    return spare;
  }

  std::string& pending_;
};

}  // namespace

bool matchesIrrelevantEnvelope(std::string_view text) {
  PrefilterCursor cursor(text);
  return envelopeOpening(cursor) && cursor.oneOfQuoted({"response_item", "compacted"});
}

bool matchesIrrelevantMessage(std::string_view text) {
  PrefilterCursor cursor(text);
  return envelopeOpening(cursor) && cursor.oneOfQuoted({"event_msg"}) &&
         (cursor.skipSpace(), cursor.token(",")) && cursor.token("\"payload\"") &&
         cursor.token(":") && cursor.token("{") && cursor.token("\"type\"") &&
         cursor.token(":") &&
         cursor.oneOfQuoted(
             {"user_message", "agent_message", "agent_reasoning", "item_completed", "item_started"});
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kInt64Max : kInt64Min;
  return sum;
}

std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? kInt64Max : kInt64Min;
  return difference;
}

void merge(const CounterMap& values, CounterMap& target) {
  for (std::string_view name : kUsageCounterNames) {
    target.set(name, saturatingAdd(counter(target, name), counter(values, name)));
  }
}

void mergePeriods(const PeriodMap& source, PeriodMap& target) {
  for (const auto& [key, counters] : source) merge(counters, target[key]);
}

bool recordPeriod(std::string_view key, const CounterMap& values, PeriodMap& map) {
  if (key.empty()) return false;
  auto found = map.find(key);
  if (found == map.end()) {
    if (map.size() >= kUsageMaximumPeriodKeys) return true;
    found = map.emplace(std::string(key), CounterMap{}).first;
  }
  merge(values, found->second);
  return false;
}

CounterMap normalizedTotals(const CounterMap& counters) {
  CounterMap normalized;
  for (std::string_view name : kUsageCounterNames) {
    normalized.set(name, counter(counters, name));
  }
  return normalized;
}

bool processLine(std::string_view line, NativeUsageFile& state, const UsageEventScope& scope) {
  // The prefilter reads the line's first bytes as UTF-8; they are copied only when they
  // need repair.
  const std::string_view head = line.substr(0, kUsagePrefilterBytes);
  std::string repaired;
  if (!isValidUtf8(head)) repaired = validUtf8(head);
  const std::string_view prefilter = repaired.empty() ? head : std::string_view(repaired);
  if (matchesIrrelevantEnvelope(prefilter) || matchesIrrelevantMessage(prefilter)) return true;
  Result<Json> parsed = parseJsonDocument(line);
  if (!parsed) return false;
  const Json& record = parsed.value();
  if (!record.is_object()) return true;
  const Json* payload = jsonMember(record, "payload");
  const Json* type = jsonMember(record, "type");
  if (payload == nullptr || !payload->is_object() || type == nullptr || !type->is_string()) {
    return true;
  }
  const std::string& kind = type->get_ref<const std::string&>();
  if (kind == "session_meta") {
    state.sessionStart = jsonStringOr(*payload, "timestamp", "");
    state.sessionID = jsonStringOr(*payload, "id", "");
  } else if (kind == "turn_context") {
    const Json* model = jsonMember(*payload, "model");
    state.model = model != nullptr && model->is_string() ? model->get<std::string>() : "unknown";
    const Json* tier = jsonMember(*payload, "service_tier");
    state.tier = tier != nullptr && tier->is_string() ? tier->get<std::string>() : "standard";
  } else if (kind == "event_msg" && jsonStringOr(*payload, "type", "") == "token_count") {
    tokenEvent(record, *payload, state, scope);
  }
  return true;
}

void consume(std::string_view chunk, NativeUsageFile& state, const UsageEventScope& scope) {
  std::size_t at = 0;
  while (at < chunk.size()) {
    const std::size_t newline = chunk.find('\n', at);
    if (newline == std::string_view::npos) {
      const std::string_view rest = chunk.substr(at);
      if (state.discardingOversizedLine) {
        // The middle of a dropped line: already counted.
      } else if (state.pending.size() + rest.size() > kUsageLongestLineBytes) {
        dropOversizedLine(state, rest, true);
      } else {
        state.pending.append(rest);
      }
      return;
    }
    const std::string_view part = chunk.substr(at, newline - at);
    if (state.discardingOversizedLine) {
      state.discardingOversizedLine = false;
    } else if (state.pending.size() + part.size() > kUsageLongestLineBytes) {
      dropOversizedLine(state, part, false);
    } else if (state.pending.empty()) {
      // A whole line inside the chunk is read where it lies.
      if (!processLine(part, state, scope)) ++state.invalidLines;
    } else {
      state.pending.append(part);
      if (!processLine(state.pending, state, scope)) ++state.invalidLines;
      state.pending.clear();
    }
    at = newline + 1;
  }
}

char* usageReadBuffer(std::size_t bytes) {
  // One buffer serves the scan, the digest and the rate-limit probe, so that the pages one
  // reader touched are touched again rather than fresh ones faulted in. A reader of whole
  // chunks gets a whole number of huge pages, aligned to one, and asked to be backed by
  // them: a fresh buffer then costs one page fault instead of one per 4 KiB. Where the
  // system declines, ordinary pages serve. A small read alone (the probe of a short log in
  // a call that reads nothing else) gets only the pages it asks for: faulting in a huge
  // page costs more than the whole read.
  thread_local std::unique_ptr<char, AlignedFree> buffer;
  thread_local std::size_t size = 0;
  if (size < bytes) {
    const bool small = bytes < kUsageReadChunkBytes;
    const std::size_t granule = small ? kUsageSmallReadGranuleBytes : kUsageReadBufferBytes;
    const std::size_t wanted = small ? bytes : std::max(bytes, kUsageReadBufferBytes);
    const std::size_t rounded = (wanted + granule - 1) / granule * granule;
    char* fresh = static_cast<char*>(std::aligned_alloc(granule, rounded));
    if (fresh == nullptr) throw std::bad_alloc();
    if (!small) (void)::madvise(fresh, rounded, MADV_HUGEPAGE);  // advice only; refusal changes nothing
    buffer.reset(fresh);
    size = rounded;
  }
  return buffer.get();
}

ToolResult<std::int64_t> scanFile(const NativeUsageSource& source, NativeUsageFile& state,
                                  std::int64_t byteBudget, MonotonicTime deadline,
                                  const Clock& clock, Sha256Stream& digest,
                                  const UsageEventScope& scope) {
  if (state.offset >= source.size || byteBudget < 1) return std::int64_t{0};
  int fd;
  do {
    fd = ::open(source.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return LocalToolError{"local_tool_failed", "open " + source.path + ": " + systemText(errno)};
  const UniqueFd file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    return LocalToolError{"local_tool_failed", "stat " + source.path + ": " + systemText(errno)};
  }
  // A FIFO or device in a log's place is never read: it could block or never end.
  if (!S_ISREG(info.st_mode)) {
    return LocalToolError{"usage_source_changed", "usage source changed while reading"};
  }
  if (::lseek(fd, static_cast<off_t>(state.offset), SEEK_SET) < 0) {
    return LocalToolError{"local_tool_failed", "seek " + source.path + ": " + systemText(errno)};
  }
  // One read buffer per thread, kept from file to file: filling a fresh one for every log
  // cost as much as reading it.
  char* const buffer = usageReadBuffer(kUsageReadChunkBytes);
  const PendingLineLoan loan(state.pending);
  std::int64_t bytesRead = 0;
  while (clock.monotonicNow() < deadline) {
    const std::uint64_t left = source.size - state.offset;
    const std::uint64_t length = std::min<std::uint64_t>(
        {kUsageReadChunkBytes, static_cast<std::uint64_t>(byteBudget - bytesRead), left});
    if (length < 1) break;
    ssize_t got;
    do {
      got = ::read(fd, buffer, length);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      return LocalToolError{"local_tool_failed", "read " + source.path + ": " + systemText(errno)};
    }
    if (got == 0) break;
    const std::string_view chunk(buffer, static_cast<std::size_t>(got));
    digest.update(chunk);
    state.offset += static_cast<std::uint64_t>(got);
    bytesRead += got;
    consume(chunk, state, scope);
    if (state.offset >= source.size || bytesRead >= byteBudget) break;
  }
  return bytesRead;
}

}  // namespace orvanel::engine
