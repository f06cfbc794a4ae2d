// Freshness of the index, the refresh before reading commands, and the count reports.
#include <sys/stat.h>

#include <cmath>
#include <set>

#include "knowledge/opencode/opencode_source.h"
#include "knowledge/readers/transcript_discovery.h"
#include "knowledge/runtime/knowledge_runtime.h"

namespace orvanel::knowledge {
namespace {

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

KnowledgeResult<IndexFreshness> KnowledgeRuntime::indexFreshness(
    const KnowledgeIndexDeadline& deadline) {
  KnowledgeResult<std::map<std::string, SourceFileState>> states = database_.allFileStates();
  if (!states) return states.error();
  if (KnowledgeStatus checked = deadline.check(); !checked) return checked.error();
  IndexFreshness freshness;
  std::set<std::string> seen;
  std::set<std::string> unreachableProviders;
  for (const ProviderSource& source : configuration_.sources) {
    if (KnowledgeStatus checked = deadline.check(); !checked) return checked.error();
    if (source.provider == Provider::kOpencode) {
      KnowledgeResult<bool> stale = openCodeSourceIsStale(database_, source.root);
      if (!stale) return stale.error();
      if (stale.value()) ++freshness.stale;
      continue;
    }
    if (!TranscriptDiscovery::rootIsDirectory(source.root)) {
      unreachableProviders.insert(std::string(rawValue(source.provider)));
      continue;
    }
    KnowledgeResult<std::vector<std::string>> files = TranscriptDiscovery::files(
        source.provider, source.root, TranscriptDiscovery::kIndexMaximumFiles,
        TranscriptDiscovery::kIndexMaximumEntries, &deadline);
    if (!files) return files.error();
    for (const std::string& file : files.value()) {
      if (KnowledgeStatus checked = deadline.check(); !checked) return checked.error();
      seen.insert(file);
      struct stat info {};
      auto state = states.value().find(file);
      if (::stat(file.c_str(), &info) != 0 || state == states.value().end()) {
        ++freshness.stale;
        continue;
      }
      const double modified = static_cast<double>(info.st_mtim.tv_sec) +
                              static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
      const SourceFileState& stored = state->second;
      if (stored.size != static_cast<std::int64_t>(info.st_size) ||
          !(std::fabs(stored.modified - modified) < 0.000001) ||
          stored.parserVersion != kParserVersion) {
        ++freshness.stale;
      }
    }
  }
  if (!unreachableProviders.empty()) {
    // Files under a root that cannot be reached count as seen, as in the index run.
    KnowledgeResult<std::vector<SQLiteRow>> rows =
        database_.query("SELECT path,provider FROM source_files");
    if (!rows) return rows.error();
    for (const SQLiteRow& row : rows.value()) {
      if (unreachableProviders.contains(row.string("provider"))) seen.insert(row.string("path"));
    }
  }
  for (const auto& [path, state] : states.value()) {
    if (!seen.contains(path)) ++freshness.removed;
  }
  return freshness;
}

KnowledgeStatus KnowledgeRuntime::ensureIndexed() {
  const KnowledgeIndexDeadline deadline(configuration_.indexDeadlineMilliseconds, monotonicClock_);
  KnowledgeResult<IndexFreshness> freshness = indexFreshness(deadline);
  if (!freshness) return freshness.error();
  KnowledgeResult<std::int64_t> count = database_.integer("SELECT count(*) FROM sessions");
  if (!count) return count.error();
  if (count.value() != 0 && freshness.value().stale < 1 && freshness.value().removed < 1) {
    return {};
  }
  KnowledgeResult<Json> result = index(deadline);
  if (!result) return result.error();
  const Json& failed = result.value()["failed_files"];
  if (failed.is_number_integer() && failed.get<std::int64_t>() == 0) return {};
  // The run completed: answer from what is indexed, unless nothing is.
  KnowledgeResult<std::int64_t> after = database_.integer("SELECT count(*) FROM sessions");
  if (!after) return after.error();
  if (after.value() > 0) return {};
  return KnowledgeError{"index_refresh_failed",
                        "One or more native transcript sources could not be refreshed"};
}

KnowledgeResult<Json> KnowledgeRuntime::status() {
  KnowledgeResult<std::int64_t> sessions = database_.integer("SELECT count(*) FROM sessions");
  if (!sessions) return sessions.error();
  KnowledgeResult<std::int64_t> messages =
      database_.integer("SELECT COALESCE(SUM(message_count),0) FROM sessions");
  if (!messages) return messages.error();
  KnowledgeResult<std::optional<std::string>> indexedAt = database_.metadata("indexed_at");
  if (!indexedAt) return indexedAt.error();
  const KnowledgeIndexDeadline deadline(configuration_.indexDeadlineMilliseconds, monotonicClock_);
  KnowledgeResult<IndexFreshness> freshness = indexFreshness(deadline);
  if (!freshness) return freshness.error();
  KnowledgeResult<std::int64_t> blocks =
      database_.integer("SELECT COALESCE(SUM(block_count),0) FROM sessions");
  if (!blocks) return blocks.error();
  KnowledgeResult<std::map<std::string, std::int64_t>> counts = database_.providerCounts();
  if (!counts) return counts.error();
  Json roots = Json::array();
  for (const ProviderSource& source : configuration_.sources) {
    roots.push_back(Json{{"provider", std::string(rawValue(source.provider))},
                         {"path", source.root},
                         {"exists", exists(source.root)}});
  }
  Json providerCounts = Json::object();
  for (const auto& [name, count] : counts.value()) providerCounts[name] = count;
  return basePayload(Json{{"operation", "status"},
                          {"database", configuration_.databaseURL},
                          {"database_exists", exists(configuration_.databaseURL)},
                          {"sessions", sessions.value()},
                          {"messages", messages.value()},
                          {"blocks", blocks.value()},
                          {"indexed_at", indexedAt.value().value_or("")},
                          {"fresh", freshness.value().stale == 0 && freshness.value().removed == 0},
                          {"stale_files", freshness.value().stale},
                          {"removed_source_files", freshness.value().removed},
                          {"index_deadline_ms", configuration_.indexDeadlineMilliseconds},
                          {"providers", std::move(providerCounts)},
                          {"source_roots", std::move(roots)}});
}

KnowledgeResult<Json> KnowledgeRuntime::stats() {
  KnowledgeResult<std::int64_t> sessions = database_.integer("SELECT count(*) FROM sessions");
  if (!sessions) return sessions.error();
  KnowledgeResult<std::int64_t> messages =
      database_.integer("SELECT COALESCE(SUM(message_count),0) FROM sessions");
  if (!messages) return messages.error();
  KnowledgeResult<std::int64_t> blocks =
      database_.integer("SELECT COALESCE(SUM(block_count),0) FROM sessions");
  if (!blocks) return blocks.error();
  KnowledgeResult<std::map<std::string, std::int64_t>> counts = database_.providerCounts();
  if (!counts) return counts.error();
  Json providerCounts = Json::object();
  for (const auto& [name, count] : counts.value()) providerCounts[name] = count;
  return basePayload(Json{{"operation", "sessions.stats"},
                          {"sessions", sessions.value()},
                          {"messages", messages.value()},
                          {"blocks", blocks.value()},
                          {"providers", std::move(providerCounts)}});
}

KnowledgeResult<Json> KnowledgeRuntime::providers() {
  KnowledgeResult<std::map<std::string, std::int64_t>> counts = database_.providerCounts();
  if (!counts) return counts.error();
  Json list = Json::array();
  for (const ProviderSource& source : configuration_.sources) {
    const std::string name(rawValue(source.provider));
    auto found = counts.value().find(name);
    list.push_back(Json{{"name", name},
                        {"root", source.root},
                        {"available", exists(source.root)},
                        {"indexed_sessions", found == counts.value().end() ? 0 : found->second}});
  }
  return basePayload(Json{{"operation", "sessions.providers"}, {"providers", std::move(list)}});
}

}  // namespace orvanel::knowledge
