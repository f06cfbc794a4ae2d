// Handing the kept knowledge store connection from one run to the next.
#include "knowledge/runtime/kept_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "knowledge/store/private_store_files.h"

namespace orvanel::knowledge {
namespace {

bool absentOrPrivateRegularFile(const std::string& path) {
  const std::optional<struct stat> info = PrivateStoreFiles::lstatValue(path);
  if (!info) return true;
  return S_ISREG(info->st_mode) && info->st_uid == ::geteuid() && (info->st_mode & 077) == 0;
}

}  // namespace

std::optional<SQLiteDatabase> KeptStore::take(const std::string& path, const Clock& clock) {
  std::optional<SQLiteDatabase> taken = std::move(database_);
  database_.reset();
  if (!taken || path_ != path || !taken->pathStillNamesOpenedFile()) return std::nullopt;
  for (std::string_view suffix : {"", "-wal", "-shm"}) {
    if (!absentOrPrivateRegularFile(taken->path() + std::string(suffix))) return std::nullopt;
  }
  taken->useClock(clock);
  return taken;
}

void KeptStore::keep(const std::string& path, SQLiteDatabase database) {
  database_.reset();
  if (database.inTransaction()) return;
  path_ = path;
  database_ = std::move(database);
}

}  // namespace orvanel::knowledge
