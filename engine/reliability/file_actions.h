// FileActions: the one file-system action of a verified file operation, behind a seam so
// that the checks around it can meet actions that go wrong.
#pragma once

#include <functional>
#include <string>

#include "base/result.h"
#include "platform/processes/process_table.h"
#include "platform/trash/trash.h"

namespace orvanel::engine {

// The answer to a move that the file system refuses to make as one rename.
inline constexpr char kCrossVolumeMove[] =
    "cross-volume move is not supported; copy and verify separately";

// Why an action failed (the platform's text), and whether it certainly changed nothing: no
// file was created, moved or removed under any name, so the same request may be sent again.
// When `nothingChanged` is false the action may have had an effect.
struct FileActionError {
  std::string message;
  bool nothingChanged = false;
};

template <typename T>
using FileActionResult = Result<T, FileActionError>;

class FileActions {
 public:
  virtual ~FileActions() = default;
  // Copies the regular file `source` to `destination`, which must not exist. On failure
  // nothing is left under the destination's name.
  virtual FileActionResult<void> copy(const std::string& source,
                                      const std::string& destination) = 0;
  // Renames `source` to `destination` without ever replacing an existing item.
  virtual FileActionResult<void> move(const std::string& source,
                                      const std::string& destination) = 0;
  // Moves `source` into the Trash; answers its new path, or an empty text when unknown.
  virtual FileActionResult<std::string> trash(const std::string& source) = 0;
};

// The real actions. A copy and a move reach the destination's folder as
// openLinkFreeFolder does (base/link_free_folder.h), never through a link below the
// system's part of its path; a folder they cannot reach so fails the action, changing
// nothing, with "path component is unsafe: " and the refusal. A copy is written to a new owner-only partial copy beside the
// destination (see partial_copies.h), given the source's permission bits (without
// set-user-ID, set-group-ID and sticky), flushed, and then published under the
// destination's name by an exclusive rename; a failure removes it, and says nothing changed
// when that removal succeeded. A copy or a move first removes the partial copies in the
// destination's folder whose owners have ended, as `processes` shows them. A failed move
// changes nothing; one the kernel refuses across mounts (EXDEV, as between two bind mounts
// of one file system) fails with kCrossVolumeMove. A failed trash changed nothing when the
// item is still at its path as the same file. `trash` and `processes` must outlive this
// object.
class SystemFileActions final : public FileActions {
 public:
  // Called by a copy with its partial written, flushed and locked, just before the rename
  // that publishes it; the copy goes on when it returns.
  using BeforePublish = std::function<void()>;

  SystemFileActions(platform::Trash& trash, const platform::ProcessTable& processes,
                    BeforePublish beforePublish = {})
      : trash_(trash), processes_(processes), beforePublish_(std::move(beforePublish)) {}
  FileActionResult<void> copy(const std::string& source, const std::string& destination) override;
  FileActionResult<void> move(const std::string& source, const std::string& destination) override;
  FileActionResult<std::string> trash(const std::string& source) override;

 private:
  platform::Trash& trash_;
  const platform::ProcessTable& processes_;
  BeforePublish beforePublish_;
};

}  // namespace orvanel::engine
