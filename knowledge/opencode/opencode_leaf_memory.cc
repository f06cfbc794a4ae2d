// The service's memory of the OpenCode database's leaves, held for one database path.
#include "knowledge/opencode/opencode_leaf_memory.h"

#include <utility>

namespace orvanel::knowledge {

void OpenCodeLeafMemory::keepOnlyFor(const std::string& database) {
  if (database != database_) {
    *this = OpenCodeLeafMemory{};
    database_ = database;
  }
}

sqlite_log::TableLeafMemory& OpenCodeLeafMemory::readingOf(const std::string& database) {
  keepOnlyFor(database);
  return reading_;
}

sqlite_log::TableTreeMemory& OpenCodeLeafMemory::treesOf(const std::string& database) {
  keepOnlyFor(database);
  return trees_;
}

const sqlite_log::TableLeaves* OpenCodeLeafMemory::storedLeaves(
    const std::string& database, const std::vector<std::int64_t>& rootPages,
    const std::string& text) const {
  if (!storedLeaves_ || database != database_ || rootPages != storedRoots_ ||
      text != storedText_) {
    return nullptr;
  }
  return &*storedLeaves_;
}

const sqlite_log::TableLeaves& OpenCodeLeafMemory::rememberStoredLeaves(
    const std::string& database, const std::vector<std::int64_t>& rootPages, std::string text,
    sqlite_log::TableLeaves leaves) {
  readingOf(database);
  storedRoots_ = rootPages;
  storedText_ = std::move(text);
  storedLeaves_ = std::move(leaves);
  return *storedLeaves_;
}

}  // namespace orvanel::knowledge
