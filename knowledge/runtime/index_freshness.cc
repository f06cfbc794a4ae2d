// Freshness of the index and the refresh before reading commands.

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

#include "knowledge/opencode/opencode_source.h"
#include "knowledge/readers/transcript_discovery.h"
#include "knowledge/runtime/incremental_indexer.h"
#include "knowledge/store/ingest_store.h"

namespace orvanel::knowledge {
namespace {

// index_refresh_failed naming the failure a person must see first: an OpenCode database
// (a whole source) before a transcript, with the reason the index run lists for it.
KnowledgeError refreshFailed(const Json& listed) {
  std::string message = "One or more native transcript sources could not be refreshed";
  const Json* first = nullptr;
  for (const Json& failure : listed) {
    if (!failure.is_object()) continue;
    if (first == nullptr || failure.value("provider", "") == "opencode") first = &failure;
    if (failure.value("provider", "") == "opencode") break;
  }
  if (first != nullptr) {
    message +=
        ": " + first->value("provider", std::string()) + " " + first->value("path", std::string());
    if (const std::string reason = first->value("reason", std::string()); !reason.empty()) {
      message += " (" + reason + ")";
    }
    if (listed.size() > 1) message += " and " + std::to_string(listed.size() - 1) + " more";
  }
  return KnowledgeError{codes::kIndexRefreshFailed, std::move(message)};
}

}  // namespace

KnowledgeResult<IndexFreshness> IncrementalIndexer::indexFreshness(
    const KnowledgeIndexDeadline& deadline) {
  KnowledgeResult<std::map<std::string, SourceFileState>> states =
      IngestStore(database_).allFileStates();
  if (!states) return states.error();
  if (KnowledgeStatus checked = deadline.check(); !checked) return checked.error();
  IndexFreshness freshness;
  // The stored states whose files were seen, by address: removed files are the states
  // left out. A path found twice (two roots over one folder) is counted once.
  std::vector<const SourceFileState*> seen;
  std::set<std::string, std::less<>> unreachableProviders;
  for (std::size_t index = 0; index < configuration_.sources.size(); ++index) {
    const ProviderSource& source = configuration_.sources[index];
    if (KnowledgeStatus checked = deadline.check(); !checked) return checked.error();
    if (source.provider == Provider::kOpencode) {
      std::optional<OpenCodeFingerprint> captured;
      KnowledgeResult<bool> stale = openCodeSourceIsStale(database_, source.root, &captured);
      if (!stale) return stale.error();
      if (captured) freshness.openCodeFingerprints.emplace(index, std::move(*captured));
      if (stale.value()) {
        ++freshness.stale;
        ++freshness.staleOpenCode;
        freshness.staleFiles.emplace_back(index, source.root);
      }
      continue;
    }
    if (!TranscriptDiscovery::rootIsDirectory(source.root)) {
      unreachableProviders.insert(std::string(rawValue(source.provider)));
      continue;
    }
    // The walk's own reading of each file's status is its attributes: a file is not read
    // twice.
    KnowledgeResult<std::vector<TranscriptDiscovery::FoundFile>> files = TranscriptDiscovery::filesWithStatus(
        source.provider, source.root, TranscriptDiscovery::kIndexMaximumFiles,
        TranscriptDiscovery::kIndexMaximumEntries, &deadline);
    if (!files) return files.error();
    for (const TranscriptDiscovery::FoundFile& file : files.value()) {
      if (KnowledgeStatus checked = deadline.check(); !checked) return checked.error();
      auto state = states.value().find(file.path);
      if (state == states.value().end()) {
        ++freshness.stale;
        freshness.staleFiles.emplace_back(index, file.path);
        continue;
      }
      const SourceFileState& stored = state->second;
      seen.push_back(&stored);
      if (stored.size != file.size || !(std::fabs(stored.modified - file.modified) < 0.000001) ||
          stored.parserVersion != kParserVersion) {
        // The store holds every record of a file whose writer left its last line cut.
        if (stored.parserVersion == kParserVersion &&
            onlyACutLastLine(file.path, stored.size, file.size, file.modified)) {
          freshness.cutLastLineFiles.push_back(file.path);
          continue;
        }
        ++freshness.stale;
        freshness.staleFiles.emplace_back(index, file.path);
      }
    }
  }
  if (!unreachableProviders.empty()) {
    // Files under a root that cannot be reached count as seen, as in the index run.
    for (const auto& [path, state] : states.value()) {
      if (unreachableProviders.contains(state.provider)) seen.push_back(&state);
    }
  }
  std::sort(seen.begin(), seen.end(), std::less<>());
  const auto seenStates = static_cast<std::int64_t>(std::unique(seen.begin(), seen.end()) - seen.begin());
  freshness.removed = static_cast<std::int64_t>(states.value().size()) - seenStates;
  return freshness;
}

KnowledgeStatus IncrementalIndexer::ensureIndexed() {
  const KnowledgeIndexDeadline deadline = runtime_.indexDeadline();
  KnowledgeResult<IndexFreshness> freshness = indexFreshness(deadline);
  if (!freshness) return freshness.error();
  KnowledgeResult<std::int64_t> count = database_.integer("SELECT count(*) FROM sessions");
  if (!count) return count.error();
  if (count.value() != 0 && freshness.value().stale < 1 && freshness.value().removed < 1) {
    return {};
  }
  // Transcripts found fresh a moment ago are not walked again for a database's commit.
  const bool openCodeOnly = count.value() != 0 && freshness.value().removed < 1 &&
                            freshness.value().stale == freshness.value().staleOpenCode;
  // The fingerprints just taken open the OpenCode reads' brackets: a database that
  // changed since is read again.
  RefreshFailures failures;
  KnowledgeResult<Json> result = runIndex(deadline, openCodeOnly,
                                          &freshness.value().openCodeFingerprints,
                                          /*totals=*/false, &failures);
  if (!result) return result.error();
  return answerAfterRefresh(failures);
}

KnowledgeStatus IncrementalIndexer::answerAfterRefresh(const RefreshFailures& failures) {
  if (failures.files == 0) return {};
  // The run completed: a transcript that could not be read is passed over and the others
  // answered, unless nothing is indexed. An OpenCode database that cannot be read is a whole
  // source out of reach, whatever the other sources hold: what the store has of it (or
  // lacks) would be answered as if it were current.
  if (failures.unreadableOpenCode == 0) {
    KnowledgeResult<std::int64_t> after = database_.integer("SELECT count(*) FROM sessions");
    if (!after) return after.error();
    if (after.value() > 0) return {};
  }
  return refreshFailed(failures.listed);
}

}  // namespace orvanel::knowledge
