// TranscriptDiscovery: the transcript files under one provider root, in path order,
// bounded by a file limit, an entry limit and the indexing deadline. The walk never
// follows a link below the root, leaves out hidden entries (names starting with a dot) and
// never opens a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "knowledge/indexing/knowledge_index_deadline.h"
#include "knowledge/model/provider.h"

namespace orvanel::knowledge::TranscriptDiscovery {

inline constexpr std::int64_t kIndexMaximumFiles = 100000;
inline constexpr std::int64_t kIndexMaximumEntries = 250000;

// Codex and Claude: regular "*.jsonl" files at any depth, and for Codex also the older
// single-document sessions "rollout-*.json". Grok: SESSION/chat_history.jsonl.
// Antigravity: SESSION/.system_generated/logs/transcript_full.jsonl, else transcript.jsonl.
// OpenCode: nothing. A root that is missing or not a directory gives the empty list.
// Errors: source_discovery_limit (limits below 1, too many entries or files) and
// index_timeout.
KnowledgeResult<std::vector<std::string>> files(Provider provider, const std::string& root,
                                                std::int64_t maximumFiles,
                                                std::int64_t maximumEntries,
                                                const KnowledgeIndexDeadline* deadline);

// A transcript file with the size and modification time the walk read of it (the walk
// reads each entry's status once, without following a link, and keeps only regular files).
struct FoundFile {
  std::string path;
  std::int64_t size = 0;
  double modified = 0;  // seconds since 1970, with the nanoseconds
};

// The same files as files(), each with what the walk read of it, in path order.
KnowledgeResult<std::vector<FoundFile>> filesWithStatus(Provider provider, const std::string& root,
                                                        std::int64_t maximumFiles,
                                                        std::int64_t maximumEntries,
                                                        const KnowledgeIndexDeadline* deadline);

// True when the root can be opened as a directory (following a link at the root itself).
bool rootIsDirectory(const std::string& root);

}  // namespace orvanel::knowledge::TranscriptDiscovery
