// KnowledgeSchema: the on-disk format of the knowledge database and the migration that
// brings a supported older store to it. Borrows the connection, which must outlive it.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/clock.h"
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
  // runs opening one store at once do not queue for it; one that another run brought up to
  // date while this one waited for the lock is looked at again under it and left as it is.
  // The tables, indexes and added columns are read only while SQLite's schema version
  // differs from the one recorded in the metadata row "format_verified_at" when they were
  // last found whole (with a fingerprint of this format): any change of the schema, by any
  // program, raises that version. A migration records it in its own transaction; a store
  // found whole without a matching record gets one when the write lock is free at once.
  // `holdUnderLock` (a test's stand-in for a slow machine) keeps the write lock that much
  // longer, on the handle's clock, before the store is looked at under it.
  KnowledgeStatus migrate(Duration holdUnderLock = Duration(0));

 private:
  struct Reading {
    bool current = false;                 // migrate would change nothing
    bool verifiedFormatRecorded = false;  // the record matches the schema version read
    std::int64_t schemaVersion = 0;       // SQLite's schema version when read
  };
  // What the store holds, in one read transaction; not current also when that cannot be
  // read.
  Reading read();
  // read() inside a transaction the caller holds: fills `reading` and answers whether
  // migrate would change nothing.
  KnowledgeResult<bool> readCurrent(Reading& reading);
  // True when every table and index of the format and every added column exists.
  KnowledgeResult<bool> hasEveryNameAndColumn();
  // Writes the record of a whole format at the current schema version; inside a write
  // transaction.
  KnowledgeStatus recordVerifiedFormat();
  KnowledgeResult<bool> columnExists(std::string_view table, std::string_view column);

  SQLiteDatabase& database_;
};

}  // namespace orvanel::knowledge
