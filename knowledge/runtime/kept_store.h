// KeptStore: the knowledge store's connection that a long-lived process (the local service)
// keeps open from one run to the next. A run that takes it neither opens the store and
// reads its schema again nor, as the last connection to close, checkpoints the store's log
// and removes it with its index, so a refresh that writes a little costs a little.
#pragma once

#include <optional>
#include <string>

#include "base/clock.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {

class KeptStore final {
 public:
  // The kept connection when it was kept for `path` and may still serve a run: the path
  // still names the file it opened, and the database, "-wal" and "-shm" are each absent or a
  // regular file of the effective user that no one else may read or write. Otherwise the
  // connection is closed and nothing is given. The files are looked at by name only:
  // opening and closing one would drop the locks SQLite holds on it. The connection taken
  // gives "now" from `clock` (which must outlive it).
  std::optional<SQLiteDatabase> take(const std::string& path, const Clock& clock);

  // Keeps `database`, opened for `path`, for the next run; a connection left inside a
  // transaction is closed instead.
  void keep(const std::string& path, SQLiteDatabase database);

 private:
  std::string path_;
  std::optional<SQLiteDatabase> database_;
};

}  // namespace orvanel::knowledge
