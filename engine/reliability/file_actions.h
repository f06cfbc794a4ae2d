// FileActions: the one file-system action of a verified file operation, behind a seam so
// that the checks around it can meet actions that go wrong.
#pragma once

#include <string>

#include "base/result.h"
#include "platform/trash/trash.h"

namespace orvanel::engine {

class FileActions {
 public:
  virtual ~FileActions() = default;
  // Copies the regular file `source` to `destination`, which must not exist. On failure
  // nothing is left under the destination's name; the error is the platform's text.
  virtual Result<void> copy(const std::string& source, const std::string& destination) = 0;
  // Renames `source` to `destination` without ever replacing an existing item.
  virtual Result<void> move(const std::string& source, const std::string& destination) = 0;
  // Moves `source` into the Trash; answers its new path, or an empty text when unknown.
  virtual Result<std::string> trash(const std::string& source) = 0;
};

// The real actions. A copy is written to a new owner-only file beside the destination,
// given the source's permission bits (without set-user-ID, set-group-ID and sticky),
// flushed, and then published under the destination's name by an exclusive rename; a
// failure removes it. `trash` must outlive this object.
class SystemFileActions final : public FileActions {
 public:
  explicit SystemFileActions(platform::Trash& trash) : trash_(trash) {}
  Result<void> copy(const std::string& source, const std::string& destination) override;
  Result<void> move(const std::string& source, const std::string& destination) override;
  Result<std::string> trash(const std::string& source) override;

 private:
  platform::Trash& trash_;
};

}  // namespace orvanel::engine
