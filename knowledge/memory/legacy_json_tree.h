// LegacyJSONTree: the safe reader of a directory tree of small legacy JSON files. It walks
// the tree through directory descriptors without following links, refuses links, special
// files and unsafe names anywhere, bounds entries, depth, selected files and bytes, watches
// a deadline, and can rescan the tree to prove nothing changed since it was read. The tree
// is never written.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "knowledge/memory/read_only_archive_database.h"
#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

class LegacyJSONTree final {
 public:
  struct FileRecord {
    std::string path;  // components below the root joined with "/"
    std::string name;
    std::string data;  // empty when the scan keeps no content
    // path, device, inode, size, mtime "s.ns" and digest joined by NUL
    std::string identity;
    std::string digest;
  };

  // Binds the absolute root directory (itself no link). invalid_legacy_path for a relative,
  // missing, linked or unopenable root; legacy_source_changed when it changed while opened.
  static KnowledgeResult<std::unique_ptr<LegacyJSONTree>> bind(const std::string& root,
                                                               int maximumDepth);

  // Reads every regular file whose name is in `names`, anywhere within the depth limit,
  // and remembers their identities and the tree's digest for verifyUnchanged().
  KnowledgeResult<std::vector<FileRecord>> read(const std::set<std::string>& names,
                                                std::int64_t maximumFiles,
                                                std::int64_t maximumFileBytes,
                                                std::int64_t maximumTotalBytes,
                                                const ArchiveDeadline& deadline);

  // Rescans with the session-order names and limits and a deadline 30 s from now on
  // `clock`; legacy_source_changed "session-order source changed during import" unless the
  // identities equal those of the last read.
  KnowledgeStatus verifyUnchanged(const Clock& clock);

  // The digest of the records of the last read ("" before).
  const std::string& sourceDigest() const { return sourceDigest_; }

 private:
  struct Scan {
    const std::set<std::string>* names;
    std::int64_t maximumFiles;
    std::int64_t maximumFileBytes;
    std::int64_t maximumTotalBytes;
    const ArchiveDeadline* deadline;
    bool retainData;
    std::int64_t entries = 0;
    std::int64_t bytes = 0;
    std::vector<FileRecord> records;
  };

  LegacyJSONTree() = default;
  KnowledgeStatus verifyRoot() const;
  KnowledgeStatus walk(int directory, const std::vector<std::string>& components, Scan& scan);
  KnowledgeResult<std::vector<FileRecord>> scan(const std::set<std::string>& names,
                                                std::int64_t maximumFiles,
                                                std::int64_t maximumFileBytes,
                                                std::int64_t maximumTotalBytes,
                                                const ArchiveDeadline& deadline, bool retainData);

  std::string root_;
  int maximumDepth_ = 0;
  UniqueFd rootDescriptor_;
  struct stat rootStatus_ {};
  std::vector<std::string> baseline_;
  std::string sourceDigest_;
};

// The aggregate digest of legacy imports: the lines sorted ascending, joined by single line
// feeds, SHA-256 as lower-case hexadecimal (of zero bytes for no line).
std::string legacyAggregateDigest(std::vector<std::string> lines);

}  // namespace orvanel::knowledge
