// KnowledgeRuntime: the object of one knowledge run. Creating it brings the knowledge
// store into a usable, owner-only state (home folder, database, schema, interrupted sync
// imports, file modes); `execute` maps the first command word to its handler. The command
// handlers are its methods, each defined in the file of its command.
#pragma once

#include <memory>

#include "base/json.h"
#include "base/unique_fd.h"
#include "knowledge/memory/local_memory_store.h"
#include "knowledge/model/iso_time.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/runtime/knowledge_configuration.h"
#include "knowledge/runtime/option_parsers.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {

class KnowledgeRuntime final {
 public:
  // In order: prepares the knowledge home (owner-only 0700), checks that any existing
  // "-wal" and "-shm" file is a private regular file before SQLite can use it, opens and
  // migrates the database, recovers an interrupted sync import, and secures the three
  // store files. Fails with the first step's error; "store_file_unsafe" "Could not secure
  // the knowledge database files" when a store file is a link, not a regular file or
  // another user's. Steps already done stay done.
  static KnowledgeResult<std::unique_ptr<KnowledgeRuntime>> create(
      KnowledgeConfiguration configuration, KnowledgeClock clock = systemKnowledgeClock());

  // Runs the command named by the first word (the help document for none, "help",
  // "--help" or "-h"; unknown_command for a word without a handler) and returns the
  // document to print. Afterwards, success or failure, the store files are made 0600
  // again where possible; that step never changes the outcome.
  KnowledgeResult<Json> execute(const Words& arguments);

  // The result with "ok" = true, "protocol", "source_owned" = true, "local_only" = true
  // and "remote" = false set over any value of the same name.
  static Json basePayload(Json result);

  const KnowledgeConfiguration& configuration() const { return configuration_; }
  SQLiteDatabase& database() { return database_; }

  // Only create() can make the key, so only create() constructs a runtime.
  class ConstructionKey {
    friend class KnowledgeRuntime;
    ConstructionKey() = default;
  };
  KnowledgeRuntime(ConstructionKey, KnowledgeConfiguration configuration, SQLiteDatabase database,
                   LocalMemoryStore localMemory, UniqueFd storeFolder);

 private:
  // True when every existing store file (database, "-wal", "-shm") is a regular file of
  // the effective user, now with mode 0600. Works on names relative to the store folder
  // and never opens the files: closing a descriptor of a file SQLite has open would drop
  // the locks SQLite holds on it.
  bool secureStoreFiles();

  // Handlers (store_reports.cc, sync_command.cc).
  KnowledgeResult<Json> doctor();
  bool databaseFilesAreOwnerOnly() const;
  KnowledgeResult<Json> sync(const Words& arguments);

  KnowledgeConfiguration configuration_;
  SQLiteDatabase database_;
  LocalMemoryStore localMemory_;
  UniqueFd storeFolder_;
};

}  // namespace orvanel::knowledge
