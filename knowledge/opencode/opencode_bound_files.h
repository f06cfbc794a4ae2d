// OpenCodeBoundFiles: the OpenCode database's file set (the main file, "-wal" and "-shm")
// pinned by descriptor for one read or one fingerprint, so that a file replaced, a journal
// that appears or one that vanishes between the steps of a read is noticed.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/unique_fd.h"
#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

struct OpenCodeBoundComponent {
  std::string suffix;                // "", "-wal" or "-shm"
  std::string name;                  // database file name + suffix
  UniqueFd descriptor;               // read-only; not valid when the file did not exist
  std::optional<struct stat> status;  // taken at bind time; nothing when absent
};

class OpenCodeBoundFiles final {
 public:
  // Binds the set of `database` (a file path). The parent folder is walked without
  // following links (store_path_unsafe from the walk), then opened as a directory; each
  // component is opened relative to it without following a link and without blocking.
  // Every present component must be a regular file of the effective user, and their sizes
  // together at most `maximumBytes` (inclusive). Errors:
  //   opencode_open_failed "The OpenCode path is invalid" (bad file name, negative limit),
  //     "Could not bind the OpenCode directory", "An OpenCode SQLite component is
  //     unavailable or unsafe" (the main file missing, a link, unreadable);
  //   opencode_fingerprint_failed "An OpenCode SQLite component is unavailable or unsafe"
  //     (a journal that exists but cannot be opened), "An OpenCode SQLite component is not
  //     a current-user-owned regular file";
  //   opencode_database_too_large "The OpenCode main database and journals exceed their
  //     aggregate byte limit".
  // On failure no descriptor stays open.
  static KnowledgeResult<OpenCodeBoundFiles> bind(const std::string& database,
                                                  std::int64_t maximumBytes);

  OpenCodeBoundFiles(OpenCodeBoundFiles&&) noexcept = default;
  OpenCodeBoundFiles& operator=(OpenCodeBoundFiles&&) noexcept = default;
  OpenCodeBoundFiles(const OpenCodeBoundFiles&) = delete;
  OpenCodeBoundFiles& operator=(const OpenCodeBoundFiles&) = delete;

  // Checks that the names still denote the bound files: an absent component is still
  // absent (else opencode_snapshot_changed "The OpenCode SQLite file set changed during
  // read"), a present one is still a regular file of the effective user on the same device
  // and inode (else opencode_snapshot_changed "An OpenCode SQLite file identity changed
  // during read"). Sizes and times are not compared.
  KnowledgeStatus validateIdentity() const;

  // True when neither "-wal" nor "-shm" was bound and the main file's header marks
  // write-ahead-log mode (bytes 18 and 19 both 2): everything committed is then in the
  // main file, and SQLite must open it without creating a log beside it.
  bool walModeWithoutLog() const;

  // The verified parent path joined with the database file name: the path SQLite opens.
  const std::string& path() const { return path_; }
  // The main file, "-wal" and "-shm", in this order.
  const std::array<OpenCodeBoundComponent, 3>& components() const { return components_; }
  // The sizes of the present components at bind time, summed.
  std::int64_t totalBytes() const { return totalBytes_; }

 private:
  OpenCodeBoundFiles() = default;

  std::string path_;
  std::array<OpenCodeBoundComponent, 3> components_;
  std::int64_t totalBytes_ = 0;
  UniqueFd parentDescriptor_;
};

}  // namespace orvanel::knowledge
