// Trash: the seam through which FileOperations moves an item to the user's Trash.
#pragma once

#include <string>

#include "base/result.h"

namespace orvanel::app {

class Trash {
 public:
  virtual ~Trash() = default;
  // Moves the item at the absolute, normalised `path` (a link is moved itself) into the
  // Trash. Returns the item's new path, or an empty text when the new place is not known;
  // fails with the platform's error text (for example "No such file or directory").
  virtual Result<std::string> moveToTrash(const std::string& path) = 0;
};

}  // namespace orvanel::app
