// Handing the kept knowledge store connection from one run to the next.
#include "knowledge/runtime/kept_store.h"

#include <string_view>

#include "knowledge/store/private_store_files.h"

namespace orvanel::knowledge {

std::optional<SQLiteDatabase> KeptStore::take(const std::string& path, const Clock& clock) {
  std::optional<SQLiteDatabase> taken = std::move(database_);
  // Moving out of an optional leaves it engaged around a moved-from value, so this reset is what
  // marks the keeper empty. The refusals below return while `taken` still owns the connection,
  // which ends it.
  database_.reset();
  if (!taken || path_ != path || !taken->pathStillNamesOpenedFile()) return std::nullopt;
  for (std::string_view suffix : {"", "-wal", "-shm"}) {
    if (!PrivateStoreFiles::missingOrPrivateRegularFile(taken->path() + std::string(suffix))) {
      return std::nullopt;
    }
  }
  taken->useClock(clock);
  return taken;
}

void KeptStore::keep(const std::string& path, SQLiteDatabase database) {
  database_.reset();
  // `database` is owned here by value, so returning destroys it, and the keeper stays empty after
  // the reset above.
  if (database.inTransaction()) return;
  path_ = path;
  database_ = std::move(database);
}

}  // namespace orvanel::knowledge
