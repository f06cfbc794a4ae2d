// Discovery walks directory descriptors itself, so that it can stop at a bound, say why,
// and keep what it found; the scan pass hashes each consumed byte once.
#include "engine/usage/usage_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "base/base64.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "engine/usage/usage_event_ledger.h"

namespace orvanel::engine {
namespace {

struct UsageDirCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

std::string usageSystemText(int error) { return std::strerror(error); }

int openReadOnly(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t readSome(int fd, char* buffer, std::size_t length) {
  ssize_t got;
  do {
    got = ::read(fd, buffer, length);
  } while (got < 0 && errno == EINTR);
  return got;
}

bool hasLogExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "jsonl";
}

class DiscoveryWalk {
 public:
  DiscoveryWalk(const NativeUsageDiscoveryLimits& limits, const Clock& clock,
                NativeUsageDiscovery& out)
      : limits_(limits), clock_(clock), out_(out) {}

  // Walks the open folder whose entries lie at `depth`. False when discovery must stop.
  bool walk(int directoryFd, const std::string& path, std::int64_t depth) {
    std::unique_ptr<DIR, UsageDirCloser> directory(::fdopendir(directoryFd));
    if (!directory) {
      ::close(directoryFd);
      truncate("metadata_unavailable");
      return true;
    }
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = ::readdir(directory.get())) {
      const std::string_view name(entry->d_name);
      if (name.empty() || name.front() == '.') continue;  // hidden, ".", ".."
      names.emplace_back(name);
    }
    if (errno != 0) truncate("metadata_unavailable");
    std::sort(names.begin(), names.end());
    const int fd = ::dirfd(directory.get());
    for (const std::string& name : names) {
      if (clock_.monotonicNow() >= limits_.deadline) return stop("deadline");
      if (out_.visitedEntries >= limits_.maximumEntries) return stop("entries");
      out_.maximumDepthVisited = std::max(out_.maximumDepthVisited, depth);
      ++out_.visitedEntries;
      struct stat info {};
      if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        truncate("metadata_unavailable");
        continue;
      }
      if (depth > limits_.maximumDepth) {
        truncate("depth");
        continue;
      }
      const bool readable = isValidUtf8(name);
      const std::string child = path == "/" ? "/" + name : path + "/" + name;
      if (S_ISREG(info.st_mode)) {
        const auto size = static_cast<std::uint64_t>(info.st_size);
        std::uint64_t passed = 0;
        if (__builtin_add_overflow(out_.visitedBytes, size, &passed) ||
            passed > limits_.maximumBytes) {
          return stop("bytes");
        }
        out_.visitedBytes = passed;
        if (readable && hasLogExtension(name)) {
          const double modified = static_cast<double>(info.st_mtim.tv_sec) +
                                  static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
          out_.sources.push_back({child, size, modified});
          if (out_.sources.size() >= kUsageMaximumSources) return stop("source_files");
        }
      } else if (S_ISDIR(info.st_mode) && readable) {
        int childFd;
        do {
          childFd = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        } while (childFd < 0 && errno == EINTR);
        if (childFd < 0) {
          truncate("metadata_unavailable");
          continue;
        }
        if (!walk(childFd, child, depth + 1)) return false;
      }
    }
    return true;
  }

  void truncate(const char* reason) {
    out_.truncated = true;
    out_.limitReasons.insert(reason);
  }

 private:
  bool stop(const char* reason) {
    truncate(reason);
    return false;
  }

  const NativeUsageDiscoveryLimits& limits_;
  const Clock& clock_;
  NativeUsageDiscovery& out_;
};

std::string parentFolder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// The Base64 of the log's first 64 bytes; "" when they cannot be read.
std::string identityPrefix(const std::string& path) {
  const int fd = openReadOnly(path);
  if (fd < 0) return "";
  const UniqueFd file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return "";
  char buffer[kUsageIdentityPrefixBytes];
  std::size_t have = 0;
  while (have < sizeof buffer) {
    const ssize_t got = readSome(fd, buffer + have, sizeof buffer - have);
    if (got < 0) return "";
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  return base64Encode(std::string_view(buffer, have));
}

Json coverageReport(const NativeUsageDiscovery& discovery, const NativeUsageDiscoveryLimits& limits,
                    std::int64_t completeFiles, std::int64_t byteBudget, std::int64_t scannedBytes,
                    std::int64_t probeBytes, const NativeUsageFile& sums) {
  const auto discovered = static_cast<std::int64_t>(discovery.sources.size());
  const bool complete = !discovery.truncated && completeFiles == discovered;
  // Every line read and every token event counted.
  // Every line read and every token event counted, and every counted event recognisable in
  // a copy.
  const bool linesClean = sums.droppedLines == 0 && sums.invalidLines == 0 && sums.uncountedEvents == 0 &&
                          !sums.countedEventsTruncated;
  Json reasons = Json::array();
  for (const std::string& reason : discovery.limitReasons) reasons.push_back(reason);
  return Json{
      {"complete", complete},
      {"discovered_files", discovered},
      {"complete_files", completeFiles},
      {"pending_files", std::max<std::int64_t>(0, discovered - completeFiles)},
      {"discovery_truncated", discovery.truncated},
      {"discovery_visited_entries", discovery.visitedEntries},
      {"discovery_visited_bytes", discovery.visitedBytes},
      {"discovery_maximum_depth_visited", discovery.maximumDepthVisited},
      {"discovery_entry_budget", limits.maximumEntries},
      {"discovery_byte_budget", limits.maximumBytes},
      {"discovery_depth_budget", limits.maximumDepth},
      {"discovery_deadline_milliseconds", limits.deadlineMilliseconds},
      {"discovery_limit_reasons", std::move(reasons)},
      {"scan_byte_budget", byteBudget},
      {"scanned_bytes", scannedBytes},
      {"rate_limit_probe_bytes", probeBytes},
      {"token_events", sums.tokenEvents},
      {"duplicate_events_skipped", sums.duplicateEvents},
      {"inherited_events_skipped", sums.inheritedEvents},
      {"events_without_cumulative_counter", sums.fallbackEvents},
      {"recovered_counter_gaps", sums.recoveredEvents},
      {"events_without_counters", sums.uncountedEvents},
      {"dropped_oversized_lines", sums.droppedLines},
      {"invalid_json_lines", sums.invalidLines},
      {"period_buckets_truncated", sums.periodsTruncated},
      {"totals_authoritative_for_covered_prefix", linesClean},
      {"totals_authoritative_for_all_discovered_files", complete && linesClean},
      {"periods_authoritative_for_all_discovered_files",
       complete && linesClean && sums.recoveredEvents == 0 && !sums.periodsTruncated},
  };
}

}  // namespace

NativeUsageDiscovery discoverSources(const std::string& root,
                                     const NativeUsageDiscoveryLimits& limits, const Clock& clock) {
  NativeUsageDiscovery discovery;
  // The sessions folder itself may sit behind a link (on another disk); nothing below it is
  // followed.
  int fd;
  do {
    fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno != ENOENT) {
      discovery.truncated = true;
      discovery.limitReasons.insert("source_unavailable");
    }
    return discovery;
  }
  DiscoveryWalk walk(limits, clock, discovery);
  (void)walk.walk(fd, root, 1);
  return discovery;
}

ToolResult<Sha256Stream> digestPrefixState(const std::string& path, std::uint64_t length) {
  const LocalToolError changed{"usage_source_changed", "usage source changed while verifying cache"};
  Sha256Stream digest;
  if (length == 0) return digest;
  const int fd = openReadOnly(path);
  if (fd < 0) return LocalToolError{"local_tool_failed", "open " + path + ": " + usageSystemText(errno)};
  const UniqueFd file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return changed;
  char* const buffer = usageReadBuffer(kUsageReadChunkBytes);
  std::uint64_t hashed = 0;
  while (hashed < length) {
    const std::size_t want = std::min<std::uint64_t>(length - hashed, kUsageReadChunkBytes);
    const ssize_t got = readSome(fd, buffer, want);
    if (got < 0) return LocalToolError{"local_tool_failed", "read " + path + ": " + usageSystemText(errno)};
    if (got == 0) return changed;
    digest.update(std::string_view(buffer, static_cast<std::size_t>(got)));
    hashed += static_cast<std::uint64_t>(got);
  }
  return digest;
}

ToolResult<std::string> digestPrefix(const std::string& path, std::uint64_t length) {
  ToolResult<Sha256Stream> state = digestPrefixState(path, length);
  if (!state) return state.error();
  return state.value().hexDigest();
}

ToolResult<std::optional<std::pair<std::string, std::string>>> latestRateLimit(
    const NativeUsageSource& source, std::int64_t& bytesRead) {
  using Observation = std::optional<std::pair<std::string, std::string>>;
  if (source.size == 0) return Observation{};
  const std::uint64_t window = std::min(source.size, kUsageRateProbeBytes);
  const int fd = openReadOnly(source.path);
  if (fd < 0) {
    return LocalToolError{"local_tool_failed", "open " + source.path + ": " + usageSystemText(errno)};
  }
  const UniqueFd file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return LocalToolError{"usage_source_changed", "usage source changed while reading"};
  }
  if (::lseek(fd, static_cast<off_t>(source.size - window), SEEK_SET) < 0) {
    return LocalToolError{"local_tool_failed", "seek " + source.path + ": " + usageSystemText(errno)};
  }
  char* const buffer = usageReadBuffer(window);
  std::size_t have = 0;
  while (have < window) {
    const ssize_t got = readSome(fd, buffer + have, window - have);
    if (got < 0) {
      return LocalToolError{"local_tool_failed", "read " + source.path + ": " + usageSystemText(errno)};
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  bytesRead += static_cast<std::int64_t>(have);
  if (have == 0) return Observation{};
  // The lines are taken from the end backwards, so that the usual case, an observation in
  // the last lines, looks at nothing before them. Empty pieces between newlines are passed
  // over; the first non-empty piece of a window that begins inside the log is not a whole
  // line.
  const std::string_view inWindow(buffer, have);
  const std::size_t firstContent = inWindow.find_first_not_of('\n');
  std::size_t end = have;
  while (firstContent != std::string_view::npos && end > firstContent) {
    const std::size_t newline = inWindow.rfind('\n', end - 1);
    const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
    const std::string_view line = inWindow.substr(start, end - start);
    end = newline == std::string_view::npos ? 0 : newline;
    if (line.empty()) continue;
    if (start == firstContent && source.size > kUsageRateProbeBytes) break;
    Result<Json> parsed = parseJsonDocument(line);
    if (!parsed || !parsed.value().is_object()) continue;
    const Json& record = parsed.value();
    const Json* type = jsonMember(record, "type");
    const Json* payload = jsonMember(record, "payload");
    const Json* timestamp = jsonMember(record, "timestamp");
    if (type == nullptr || *type != "event_msg" || payload == nullptr || !payload->is_object() ||
        timestamp == nullptr || !timestamp->is_string()) {
      continue;
    }
    const Json* kind = jsonMember(*payload, "type");
    const Json* limits = jsonMember(*payload, "rate_limits");
    if (kind == nullptr || *kind != "token_count" || limits == nullptr || !limits->is_object()) {
      continue;
    }
    Result<std::string> text = writeJson(*limits);
    if (!text) continue;
    return Observation{std::make_pair(timestamp->get<std::string>(), text.value())};
  }
  return Observation{};
}

namespace {

// Discovery under the sessions folder, and then under the archive folder beside it on what
// the limits leave.
NativeUsageDiscovery discoverWithArchive(const std::string& root, bool includeArchive,
                                         const NativeUsageDiscoveryLimits& limits, const Clock& clock) {
  NativeUsageDiscovery discovery = discoverSources(root, limits, clock);
  if (!includeArchive || discovery.truncated) return discovery;
  const std::string archive = parentFolder(root) + "/archived_sessions";
  struct stat info {};
  if (::stat(archive.c_str(), &info) != 0) return discovery;
  NativeUsageDiscoveryLimits remaining = limits;
  remaining.maximumEntries = std::max<std::int64_t>(0, limits.maximumEntries - discovery.visitedEntries);
  remaining.maximumBytes = limits.maximumBytes > discovery.visitedBytes
                               ? limits.maximumBytes - discovery.visitedBytes
                               : 0;
  NativeUsageDiscovery more = discoverSources(archive, remaining, clock);
  for (NativeUsageSource& source : more.sources) discovery.sources.push_back(std::move(source));
  discovery.visitedEntries += more.visitedEntries;
  discovery.visitedBytes += more.visitedBytes;
  discovery.truncated = discovery.truncated || more.truncated;
  discovery.limitReasons.insert(more.limitReasons.begin(), more.limitReasons.end());
  return discovery;
}

// Drops the records of logs a complete discovery no longer finds; true when one of them had
// counted events, which are nowhere counted now.
bool pruneRemovedLogs(NativeUsageCache& cache, const NativeUsageDiscovery& discovery) {
  bool countedEventsLost = false;
  if (discovery.truncated) return false;
  std::set<std::string, std::less<>> paths;
  for (const NativeUsageSource& source : discovery.sources) paths.insert(source.path);
  std::erase_if(cache.files, [&](const auto& entry) {
    if (paths.count(entry.first) != 0) return false;
    countedEventsLost = countedEventsLost || !entry.second.countedEvents.empty();
    return true;
  });
  return countedEventsLost;
}

// Whether the stored record no longer describes the log's start (another log at the path, a
// shrunk or rewritten one), so it must be read again from its start. When the log grew and
// its consumed prefix was hashed to check that, that digest state is kept in `digest`.
ToolResult<bool> recordIsStale(const NativeUsageSource& source, const NativeUsageFile& stored,
                               const std::string& prefix, std::optional<Sha256Stream>& digest) {
  if (!stored.prefix.empty() && stored.prefix != prefix) return true;
  if (source.size < stored.offset) return true;
  // Kept by its time.
  if (stored.sourceModified == 0 || stored.sourceModified == source.modified) return false;
  if (source.size > stored.sourceSize && stored.offset > 0 && !stored.contentDigest.empty()) {
    ToolResult<Sha256Stream> verified = digestPrefixState(source.path, stored.offset);
    if (!verified) return verified.error();
    if (verified.value().hexDigest() != stored.contentDigest) return true;
    digest = std::move(verified.value());
    return false;
  }
  return true;
}

// The scan pass over the logs, newest path first, within a byte budget and a deadline; each
// consumed byte is hashed once.
class ScanPass {
 public:
  ScanPass(NativeUsageCache& cache, std::int64_t byteBudget, const Clock& clock)
      : cache_(cache),
        clock_(clock),
        deadline_(clock.monotonicNow() + std::chrono::seconds(kUsageScanSeconds)),
        remaining_(byteBudget) {}

  ToolStatus run(const NativeUsageDiscovery& discovery) {
    std::vector<const NativeUsageSource*> byPath;
    for (const NativeUsageSource& source : discovery.sources) byPath.push_back(&source);
    std::stable_sort(byPath.begin(), byPath.end(),
                     [](const auto* a, const auto* b) { return a->path > b->path; });
    for (const NativeUsageSource* source : byPath) {
      if (remaining_ < 1 || clock_.monotonicNow() >= deadline_) continue;
      ToolStatus scanned = scanLog(*source);
      if (!scanned) return scanned;
    }
    return std::monostate{};
  }

  // A log that held copies of events no log counts now is read again from its start, on this
  // call's budget's successors: until then it is pending, and the coverage says so.
  void forgetCopiesOfLostEvents() {
    if (!countedEventsLost) return;
    for (auto& [path, record] : cache_.files) {
      if (record.copiedEvents == 0) continue;
      if (ledger_) ledger_->forget(record, path);
      record = NativeUsageFile{};
    }
  }

  bool countedEventsLost = false;
  std::int64_t scannedBytes = 0;

 private:
  ToolStatus scanLog(const NativeUsageSource& source) {
    // The record's place in the cache, made now so that the ledger can name the log by it.
    const auto found = cache_.files.try_emplace(source.path).first;
    const std::string_view log = found->first;
    const NativeUsageFile& stored = found->second;
    const std::string prefix = identityPrefix(source.path);
    // The digest state of the bytes already consumed, carried into the read so that each
    // byte is hashed once. Nothing when it is not known yet.
    std::optional<Sha256Stream> digest;
    ToolResult<bool> stale = recordIsStale(source, stored, prefix, digest);
    if (!stale) return stale.error();
    const bool reset = stale.value();
    // A log that will be read, or whose counted events are let go, needs the ledger; it is
    // made while every record, this one included, still stands in the cache.
    const bool reads = reset ? source.size > 0 : stored.offset < source.size;
    if (!ledger_ && (reads || (reset && !stored.countedEvents.empty()))) ledger_.emplace(cache_);
    // Taken out of the cache rather than copied; it goes back whatever happens.
    NativeUsageFile record = std::move(found->second);
    // The events of a reset record it no longer counts once read again (a rewritten log).
    std::vector<std::uint64_t> countedBefore;
    if (reset) {
      if (ledger_) ledger_->forget(record, log);
      countedBefore = std::move(record.countedEvents);
      record = NativeUsageFile{};
      digest.reset();
    }
    record.prefix = prefix;
    ToolResult<std::int64_t> read = readOn(source, record, digest, log);
    if (!read) {
      found->second = std::move(record);
      return read.error();
    }
    if (!countedBefore.empty()) {
      std::sort(countedBefore.begin(), countedBefore.end());
      std::vector<std::uint64_t> countedNow = record.countedEvents;
      std::sort(countedNow.begin(), countedNow.end());
      countedEventsLost = countedEventsLost ||
                          !std::includes(countedNow.begin(), countedNow.end(), countedBefore.begin(), countedBefore.end());
    }
    remaining_ -= read.value();
    scannedBytes += read.value();
    record.sourceSize = source.size;
    record.sourceModified = source.modified;
    if (read.value() > 0) record.contentDigest = digest->hexDigest();
    found->second = std::move(record);
    return std::monostate{};
  }

  // Reads the log on from the record's offset; the bytes read. A log read to its end is not
  // opened again, and gets no digest state either: most logs of a repeated call are such logs.
  ToolResult<std::int64_t> readOn(const NativeUsageSource& source, NativeUsageFile& record,
                                  std::optional<Sha256Stream>& digest, std::string_view log) {
    if (record.offset >= source.size) return std::int64_t{0};
    if (!digest && record.offset > 0) {
      // Kept by its time and about to read on: hash the consumed prefix once first.
      ToolResult<Sha256Stream> consumed = digestPrefixState(source.path, record.offset);
      if (!consumed) return consumed.error();
      digest = std::move(consumed.value());
    }
    if (!digest) digest.emplace();
    return scanFile(source, record, remaining_, deadline_, clock_, *digest, UsageEventScope{&*ledger_, log});
  }

  NativeUsageCache& cache_;
  const Clock& clock_;
  const MonotonicTime deadline_;
  std::int64_t remaining_;
  // The ledger of counted events, made from every record only once a log is read or reset:
  // a call over unchanged logs, the usual one, needs none.
  std::optional<UsageEventLedger> ledger_;
};

// Probes the most recently modified log for its latest rate limits and keeps them in its
// record when newer; the bytes the probe read.
ToolResult<std::int64_t> probeRateLimits(NativeUsageCache& cache, const NativeUsageDiscovery& discovery) {
  std::int64_t probeBytes = 0;
  const NativeUsageSource* newest = nullptr;
  for (const NativeUsageSource& source : discovery.sources) {
    if (newest == nullptr || source.modified > newest->modified) newest = &source;
  }
  if (newest == nullptr) return probeBytes;
  NativeUsageFile& record = cache.files[newest->path];
  ToolResult<std::optional<std::pair<std::string, std::string>>> observed = latestRateLimit(*newest, probeBytes);
  if (!observed) return observed.error();
  if (const auto& found = observed.value();
      found && (!record.latestRateTimestamp || *record.latestRateTimestamp < found->first)) {
    record.latestRateTimestamp = found->first;
    record.latestRateJSON = found->second;
  }
  return probeBytes;
}

// The records of the discovered logs added up.
struct UsageSums {
  NativeUsageFile sums;
  std::int64_t completeFiles = 0;
  std::optional<std::string> rateJSON;
};

// Every event counts in the one log that counted it first (the ledger), so the records add
// up whatever copies, slices or continued copies the logs hold.
UsageSums addUp(const NativeUsageCache& cache, const NativeUsageDiscovery& discovery) {
  UsageSums out;
  NativeUsageFile& sums = out.sums;
  for (const NativeUsageSource& source : discovery.sources) {
    const auto found = cache.files.find(source.path);
    if (found == cache.files.end()) continue;
    const NativeUsageFile& record = found->second;
    sums.uncountedEvents = saturatingAdd(sums.uncountedEvents, record.uncountedEvents);
    sums.duplicateEvents = saturatingAdd(saturatingAdd(sums.duplicateEvents, record.duplicateEvents),
                                         record.copiedEvents);
    sums.inheritedEvents = saturatingAdd(sums.inheritedEvents, record.inheritedEvents);
    sums.fallbackEvents = saturatingAdd(sums.fallbackEvents, record.fallbackEvents);
    sums.recoveredEvents = saturatingAdd(sums.recoveredEvents, record.recoveredEvents);
    mergePeriods(record.costBuckets, sums.costBuckets);
    merge(record.totals, sums.totals);
    mergePeriods(record.hourly, sums.hourly);
    mergePeriods(record.daily, sums.daily);
    mergePeriods(record.monthly, sums.monthly);
    sums.droppedLines = saturatingAdd(sums.droppedLines, record.droppedLines);
    sums.invalidLines = saturatingAdd(sums.invalidLines, record.invalidLines);
    sums.tokenEvents = saturatingAdd(sums.tokenEvents, record.tokenEvents);
    sums.periodsTruncated = sums.periodsTruncated || record.periodsTruncated;
    sums.countedEventsTruncated = sums.countedEventsTruncated || record.countedEventsTruncated;
    if (record.offset >= source.size && record.pending.empty() && !record.discardingOversizedLine) {
      ++out.completeFiles;
    }
    if (record.latestRateTimestamp &&
        (!sums.latestRateTimestamp || *sums.latestRateTimestamp < *record.latestRateTimestamp)) {
      sums.latestRateTimestamp = record.latestRateTimestamp;
      out.rateJSON = record.latestRateJSON;
    }
  }
  return out;
}

}  // namespace

ToolResult<ScanResult> scan(const std::string& root, bool includeArchive, NativeUsageCache& cache,
                            std::int64_t byteBudget, const NativeUsageDiscoveryLimits& limits,
                            const Clock& clock) {
  if (cache.schema != kUsageCacheSchema) cache = NativeUsageCache{};
  const NativeUsageDiscovery discovery = discoverWithArchive(root, includeArchive, limits, clock);
  // Pruning, only after a complete discovery. Events a removed log counted are nowhere
  // counted now: copies that skipped them must be read again (below).
  ScanPass pass(cache, byteBudget, clock);
  pass.countedEventsLost = pruneRemovedLogs(cache, discovery);
  if (ToolStatus scanned = pass.run(discovery); !scanned) return scanned.error();
  pass.forgetCopiesOfLostEvents();
  ToolResult<std::int64_t> probeBytes = probeRateLimits(cache, discovery);
  if (!probeBytes) return probeBytes.error();
  UsageSums added = addUp(cache, discovery);

  ScanResult result;
  if (added.rateJSON) {
    if (Result<Json> parsed = parseJsonDocument(*added.rateJSON)) result.rateLimits = parsed.value();
  }
  NativeUsageFile& sums = added.sums;
  result.coverage = coverageReport(discovery, limits, added.completeFiles, byteBudget, pass.scannedBytes,
                                   probeBytes.value(), sums);
  result.totals = normalizedTotals(sums.totals);
  result.hourly = std::move(sums.hourly);
  result.daily = std::move(sums.daily);
  result.monthly = std::move(sums.monthly);
  result.rateTimestamp = sums.latestRateTimestamp;
  result.costBuckets = std::move(sums.costBuckets);
  return result;
}

}  // namespace orvanel::engine
