// The refresh before reading commands in a process that keeps file notifications: only
// what the notifications name is looked at; anything they cannot vouch for gets the whole
// refresh.
#include <sys/stat.h>

#include <cmath>
#include <optional>

#include "knowledge/opencode/opencode_source.h"
#include "knowledge/readers/transcript_discovery.h"
#include "knowledge/runtime/incremental_indexer.h"
#include "knowledge/runtime/source_watch.h"

namespace orvanel::knowledge {
namespace {

// What the store holds of a path, when it holds the path.
KnowledgeResult<std::optional<SourceFileState>> storedStateOf(SQLiteDatabase& database,
                                                            const std::string& path) {
  KnowledgeResult<std::vector<SQLiteRow>> rows = database.query(
      "SELECT size,modified,parser_version FROM source_files WHERE path=?",
      {SQLiteValue::text(path)});
  if (!rows) return rows.error();
  if (rows.value().empty()) return std::optional<SourceFileState>();
  const SQLiteRow& row = rows.value().front();
  SourceFileState state;
  state.size = row.int64("size");
  state.modified = row.doubleValue("modified");
  state.parserVersion = row.int64("parser_version");
  return std::optional<SourceFileState>(state);
}

// Whether the stored state is the file's current one, by the freshness check's rule.
bool matchesStat(const SourceFileState& stored, const struct stat& info) {
  const double modified = static_cast<double>(info.st_mtim.tv_sec) +
                          static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
  return stored.size == static_cast<std::int64_t>(info.st_size) &&
         std::fabs(stored.modified - modified) < 0.000001 && stored.parserVersion == kParserVersion;
}

// Whether discovery could ever take a file of this name: every transcript it takes ends in
// ".jsonl" or ".json", and none is hidden.
bool mayBeTranscript(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  if (leaf.empty() || leaf.front() == '.') return false;
  return leaf.ends_with(".jsonl") || leaf.ends_with(".json");
}

}  // namespace

// Whatever was taken from the watch is covered: the whole refresh looks at everything.
KnowledgeStatus IncrementalIndexer::refreshInFull(SourceWatch& watch) {
  auto handBackEverything = [&] {
    for (std::size_t index = 0; index < configuration_.sources.size(); ++index) {
      watch.keepFullLook(index);
    }
  };
  if (KnowledgeStatus refreshed = ensureIndexed(); !refreshed) {
    handBackEverything();
    return refreshed;
  }
  KnowledgeResult<IndexFreshness> after = indexFreshness(runtime_.indexDeadline());
  if (!after || after.value().removed > 0) {
    // Without a clean account the next refresh looks at everything again.
    handBackEverything();
    return {};
  }
  for (const auto& [index, path] : after.value().staleFiles) watch.keepNamed(index, path);
  return {};
}

KnowledgeStatus IncrementalIndexer::ensureIndexed(SourceWatch& watch) {
  std::array<SourceChanges, 5> changes = watch.take();
  auto handBack = [&] {
    for (std::size_t index = 0; index < changes.size(); ++index) {
      if (changes[index].fullLook) watch.keepFullLook(index);
      for (const std::string& path : changes[index].named) watch.keepNamed(index, path);
    }
  };
  KnowledgeResult<std::int64_t> count = database_.integer("SELECT count(*) FROM sessions");
  if (!count) {
    handBack();
    return count.error();
  }
  if (count.value() == 0) return refreshInFull(watch);

  std::vector<std::pair<std::size_t, std::string>> files;
  bool openCodeNamed = false;
  for (std::size_t index = 0; index < configuration_.sources.size(); ++index) {
    const ProviderSource& source = configuration_.sources[index];
    SourceChanges& changed = changes[index];
    if (source.provider == Provider::kOpencode) {
      openCodeNamed = changed.fullLook || !changed.named.empty();
      continue;
    }
    if (changed.fullLook) {
      // A missing root holds nothing to look at: its stored files stay, as in a whole run.
      if (!TranscriptDiscovery::rootIsDirectory(source.root)) continue;
      return refreshInFull(watch);
    }
    for (const std::string& path : changed.named) {
      KnowledgeResult<std::optional<SourceFileState>> stored = storedStateOf(database_, path);
      if (!stored) {
        handBack();
        return stored.error();
      }
      struct stat info {};
      const bool regular = ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
      if (stored.value()) {
        if (!regular) {
          // A stored transcript went away or was replaced by something else: the whole
          // refresh decides what is removed.
          return refreshInFull(watch);
        }
        if (!matchesStat(*stored.value(), info)) files.emplace_back(index, path);
        continue;
      }
      // A name never stored and not there now (a file written and renamed away) changes
      // nothing, nor does one discovery never takes (hidden, or not a transcript's name); a
      // new transcript does.
      if (::lstat(path.c_str(), &info) != 0 || !mayBeTranscript(path)) continue;
      return refreshInFull(watch);
    }
  }

  bool openCodeStale = false;
  const ProviderSource* openCode = nullptr;
  std::size_t openCodeIndex = 0;
  for (std::size_t index = 0; index < configuration_.sources.size(); ++index) {
    if (configuration_.sources[index].provider == Provider::kOpencode) {
      openCode = &configuration_.sources[index];
      openCodeIndex = index;
    }
  }
  std::optional<OpenCodeFingerprint> openCodeFingerprint;
  if (openCodeNamed && openCode != nullptr) {
    KnowledgeResult<bool> stale =
        openCodeSourceIsStale(database_, openCode->root, &openCodeFingerprint);
    if (!stale) {
      handBack();
      return stale.error();
    }
    openCodeStale = stale.value();
  }
  if (files.empty() && !openCodeStale) return {};

  const KnowledgeIndexDeadline deadline = runtime_.indexDeadline();
  KnowledgeResult<RefreshFailures> failed = indexNamed(
      files, openCodeStale, deadline, openCodeFingerprint ? &*openCodeFingerprint : nullptr);
  if (!failed) {
    handBack();
    return failed.error();
  }
  // What is still not current waits for the next refresh: a failed file, or a last line
  // held back until its file has been quiet long enough.
  for (const auto& [index, path] : files) {
    KnowledgeResult<std::optional<SourceFileState>> stored = storedStateOf(database_, path);
    struct stat info {};
    if (!stored || !stored.value() || ::stat(path.c_str(), &info) != 0 ||
        !matchesStat(*stored.value(), info)) {
      watch.keepNamed(index, path);
    }
  }
  if (openCodeStale && failed.value().files > 0) watch.keepNamed(openCodeIndex, openCode->root);
  return answerAfterRefresh(failed.value());
}

}  // namespace orvanel::knowledge
