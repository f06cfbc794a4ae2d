// Trash: the seam through which an item is moved to the user's Trash (the app's trash mode
// and the engine's verified "file_trash" both go through it).
#pragma once

#include <string>

#include "base/result.h"

namespace orvanel::platform {

class Trash {
 public:
  virtual ~Trash() = default;
  // Moves the item at the absolute, normalised `path` (a link is moved itself) into the
  // Trash. Returns the item's new path, or an empty text when the new place is not known;
  // fails with the platform's error text (for example "No such file or directory").
  virtual Result<std::string> moveToTrash(const std::string& path) = 0;
};

}  // namespace orvanel::platform
