// ArchiveSQLiteSnapshot: a private, verified copy of another program's SQLite database
// (the main file and its "-wal" and "-shm" companions) that may be in use while it is
// read. The source files are bound by descriptors opened without following links and
// digested; exactly the bound bytes are copied into a fresh owner-only staging folder
// under the user's temporary directory; the source is proved unchanged afterwards. The
// source is never opened with SQLite and never written. Destroying the snapshot closes
// every descriptor and removes the staging folder.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

inline constexpr std::int64_t kMaximumArchiveMainBytes = 1073741824;
inline constexpr std::int64_t kMaximumArchiveSidecarBytes = 2147483648;

class ArchiveSQLiteSnapshot final {
 public:
  // Runs after the staged copy is made and before the source is verified again; its
  // failure ends the snapshot with that failure.
  using MutationHook = std::function<KnowledgeStatus()>;

  // Snapshots the database at the absolute `path` into a staging folder
  // "orvanel-archive.XXXXXX" made inside `temporaryDirectory`, which must be a private
  // (owner-only, no link) directory of the effective user. The main file may hold at most
  // `maximumMainBytes`, each companion 2 GiB. A rollback journal beside the database that
  // shows an unfinished write refuses the snapshot; an inert one is only watched. Fails
  // with a KnowledgeError (invalid_archive_path, invalid_archive_file, archive_not_found,
  // archive_changed, archive_*_too_large, archive_read_failed, archive_stage_failed) or the
  // hook's error, and then leaves no staging folder behind.
  static KnowledgeResult<std::unique_ptr<ArchiveSQLiteSnapshot>> create(
      const std::string& path, std::int64_t maximumMainBytes, const std::string& temporaryDirectory,
      const MutationHook& mutationHook = nullptr);

  ~ArchiveSQLiteSnapshot();
  ArchiveSQLiteSnapshot(const ArchiveSQLiteSnapshot&) = delete;
  ArchiveSQLiteSnapshot& operator=(const ArchiveSQLiteSnapshot&) = delete;

  // Proves the source unchanged since binding: absent companions still absent, every bound
  // file the same by status and digest and still named by its entry, the rollback journal
  // still inert. archive_changed otherwise.
  KnowledgeStatus verifySourceUnchanged();

  // Fails with archive_stage_failed "archive staging is not private" unless `path` (not
  // followed when a link) and `descriptor` are the same directory, owned by the effective
  // user, without group or other permission bits.
  static KnowledgeStatus verifyPrivateStaging(const std::string& path, int descriptor);

  const std::string& sourcePath() const { return sourcePath_; }
  const std::string& sourceBaseName() const { return sourceBaseName_; }
  const std::string& sourceDigest() const { return sourceDigest_; }
  const std::string& stagingDirectory() const { return stagingDirectory_; }
  int stagingDirectoryDescriptor() const { return stagingDescriptor_.get(); }
  // The staged main file; its companions lie beside it under their source names.
  std::string stagedDatabasePath() const { return stagingDirectory_ + "/" + sourceBaseName_; }

  // Aggregate digest of bound files (name, length, digest) and absent names; exposed for
  // tests that check it against hand-made texts.
  struct DigestLine {
    std::string name;
    std::int64_t length = 0;
    std::string digest;
  };
  static std::string aggregateDigest(std::vector<DigestLine> files, std::set<std::string> absent);

 private:
  struct BoundFile {
    std::string name;
    UniqueFd descriptor;
    struct stat status {};
    std::int64_t length = 0;
    std::string digest;
  };

  ArchiveSQLiteSnapshot() = default;
  static KnowledgeResult<std::optional<BoundFile>> bind(const std::string& name, int directory,
                                                        bool required, std::int64_t maximumBytes);
  KnowledgeStatus bindJournal();
  KnowledgeStatus checkJournal();
  KnowledgeStatus makeStagingDirectory(const std::string& temporaryDirectory);
  KnowledgeStatus copy(const BoundFile& file);
  static KnowledgeResult<bool> matchesCurrent(const BoundFile& file, int directory);
  void removeStaging();

  UniqueFd sourceDirectory_;
  std::string sourceBaseName_;
  std::vector<BoundFile> files_;
  std::set<std::string> initialAbsentNames_;
  std::optional<BoundFile> journal_;
  bool journalAbsent_ = false;
  std::string stagingDirectory_;
  UniqueFd stagingDescriptor_;
  std::string sourcePath_;
  std::string sourceDigest_;
};

}  // namespace orvanel::knowledge
