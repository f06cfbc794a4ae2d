// The service's memory of the OpenCode database's leaves, held for one database path.
#include "knowledge/opencode/opencode_leaf_memory.h"

#include <utility>

namespace orvanel::knowledge {

std::optional<StoreMark> StoreMark::of(SQLiteDatabase& store,
                                       std::optional<std::int64_t> dataVersion) {
  if (!dataVersion) {
    KnowledgeResult<std::int64_t> read = store.integer("PRAGMA data_version");
    if (!read) return std::nullopt;
    dataVersion = read.value();
  }
  return StoreMark{store.serial(), *dataVersion, store.totalChanges()};
}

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

std::optional<OpenCodeLeafMemory::Stored> OpenCodeLeafMemory::ownStoredLeaves(
    const std::string& database, const std::vector<std::int64_t>& rootPages,
    SQLiteDatabase& store) const {
  if (!storedLeaves_ || !storedMark_ || database != database_ || rootPages != storedRoots_ ||
      store.serial() != storedMark_->connection ||
      store.totalChanges() != storedMark_->changes) {
    return std::nullopt;
  }
  const std::optional<StoreMark> now = StoreMark::of(store);
  if (!now || !(*now == *storedMark_)) return std::nullopt;
  return Stored{&*storedLeaves_, &storedText_, *now};
}

void OpenCodeLeafMemory::rememberStoredLeaves(const std::string& database,
                                              const std::vector<std::int64_t>& rootPages,
                                              std::string text, sqlite_log::TableLeaves leaves,
                                              std::optional<StoreMark> written) {
  keepOnlyFor(database);
  storedRoots_ = rootPages;
  storedText_ = std::move(text);
  // The leaves stored before serve the next reading's memory.
  if (storedLeaves_) reading_.spare = std::move(*storedLeaves_);
  storedLeaves_ = std::move(leaves);
  storedMark_ = written;
}

void OpenCodeLeafMemory::handBack(const std::string& database, sqlite_log::TableLeaves leaves) {
  keepOnlyFor(database);
  reading_.spare = std::move(leaves);
}

void OpenCodeLeafMemory::keepMarkAcross(const std::optional<StoreMark>& before,
                                        const std::optional<StoreMark>& after) {
  // Another connection's commit between the two moves the data version; this connection's
  // own writes in between are the caller's, which left the text alone.
  if (before && after && storedMark_ && *before == *storedMark_ &&
      after->connection == before->connection && after->dataVersion == before->dataVersion) {
    storedMark_ = after;
  } else {
    storedMark_.reset();
  }
}

}  // namespace orvanel::knowledge
