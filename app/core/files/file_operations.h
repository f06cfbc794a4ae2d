// FileOperations: the app's one file operation offered to the action service, moving one
// file or folder to the Trash and reporting whether the move can be confirmed.
#pragma once

#include <string>

#include "platform/trash/trash.h"
#include "base/json.h"

namespace orvanel::app {

inline constexpr char kTrashRefusal[] = "Choose an exact file or folder, not your home or disk.";
inline constexpr char kTrashFix[] =
    "Check the exact path and that you may change it and your Trash; if access was denied, allow Orvanel "
    "Corvantis in your desktop's privacy settings where it has them.";

class FileOperations {
 public:
  // `trash` must outlive this object.
  FileOperations(platform::Trash& trash, std::string home) : trash_(trash), home_(std::move(home)) {}

  // One of three shapes: {"status":"failed","message":refusal} for a relative path, the
  // empty text, the disk's root or the home folder; {"status":"failed","message":error,
  // "fix":...} when the Trash refuses; else {"status":"done"|"uncertain","source",
  // "trash_path","source_absent","trash_present"}, "done" exactly when both checks hold.
  Json trash(const std::string& path) const;

 private:
  platform::Trash& trash_;
  std::string home_;
};

}  // namespace orvanel::app
