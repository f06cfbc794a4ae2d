// KnowledgeSchema: the on-disk format of the knowledge database and the migration that
// brings a supported older store to it. Borrows the connection, which must outlive it.
#pragma once

#include <string_view>

#include "knowledge/model/knowledge_error.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {

class KnowledgeSchema final {
 public:
  explicit KnowledgeSchema(SQLiteDatabase& database) : database_(database) {}

  // Brings the store to index format 9 in one immediate transaction: creates missing
  // tables and indexes, adds missing columns, upgrades formats 3 to 8, sets the device
  // identity and seeds the change log once, repairs placeholder titles. Any other stored
  // format fails with database_format_unsupported and leaves the store untouched.
  // A store that needs none of that is left without taking the write lock, so that many
  // runs opening one store at once do not queue for it.
  KnowledgeStatus migrate();

 private:
  // True when migrate would change nothing; false also when that cannot be read.
  bool isCurrent();
  KnowledgeResult<bool> columnExists(std::string_view table, std::string_view column);

  SQLiteDatabase& database_;
};

}  // namespace orvanel::knowledge
