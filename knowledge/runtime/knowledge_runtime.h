// KnowledgeRuntime: the context of one knowledge run. Creating it brings the knowledge
// store into a usable, owner-only state (home folder, database, schema, interrupted sync
// imports, file modes); the command handlers (knowledge/commands/) run on it. It keeps
// the configuration, the clocks, the open store and the memory log; the indexing that
// several commands share is IncrementalIndexer's.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/unique_fd.h"
#include "knowledge/indexing/knowledge_index_deadline.h"
#include "knowledge/memory/local_memory_store.h"
#include "knowledge/model/iso_time.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/opencode/opencode_source.h"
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
  // the knowledge database files: WHY" when a store file is a link, not a regular file or
  // another user's (WHY names the file, the rule it breaks and what to do, as
  // base/folder_refusal.h words it). Steps already done stay done.
  static KnowledgeResult<std::unique_ptr<KnowledgeRuntime>> create(
      KnowledgeConfiguration configuration, const Clock& clock);
  // The same on a connection to the configuration's database that is already open (one a
  // KeptStore gave back): the files are not opened again, since closing a descriptor of a
  // file SQLite has open would drop its locks; the schema, interrupted sync imports and
  // file modes are seen to as above.
  static KnowledgeResult<std::unique_ptr<KnowledgeRuntime>> resume(
      KnowledgeConfiguration configuration, const Clock& clock, SQLiteDatabase database);

  // True when every existing store file (database, "-wal", "-shm") is a regular file of
  // the effective user, now with mode 0600. Works on names relative to the store folder
  // and never opens the files: closing a descriptor of a file SQLite has open would drop
  // the locks SQLite holds on it. On false, `refused` (when given) receives the path of the
  // file that is not, and `error` the errno of the call that failed (0 when the file was
  // found wrong).
  bool secureStoreFiles(std::string* refused = nullptr, int* error = nullptr);

  // The result with "ok" = true, "protocol", "source_owned" = true, "local_only" = true
  // and "remote" = false set over any value of the same name.
  static Json basePayload(Json result);

  const KnowledgeConfiguration& configuration() const { return configuration_; }
  SQLiteDatabase& database() { return database_; }
  // Ends the run and hands its connection over (to a KeptStore); the runtime is left
  // without a store.
  SQLiteDatabase releaseDatabase() && { return std::move(database_); }
  LocalMemoryStore& localMemory() { return localMemory_; }
  // The open knowledge home folder, for files named relative to it; owned by the runtime.
  int storeFolder() const { return storeFolder_.get(); }

  // The paths no command writes at its caller's request: the configuration's private
  // paths and what its programPrivatePaths gives, asked anew on each call.
  std::vector<std::string> privatePaths() const;

  // Nothing when a command may make `path` at its caller's request: a relative path (left
  // to the writer's own message) or an absolute one outside privatePaths(). Otherwise invalid_path "<what> may not be one of the engine's own files", by
  // the caller-named-file rule (base/caller_named_file.h). Creates nothing.
  KnowledgeStatus refuseOwnPath(const std::string& path, std::string_view what) const;

  // A deadline of the configured index milliseconds from now on the clock.
  KnowledgeIndexDeadline indexDeadline() const;

  // The clock given to create(): the store's dates and every deadline of its commands.
  const Clock& clock() const { return database_.clock(); }
  // Called right before each read of the OpenCode database; tests write to it here.
  void useOpenCodeReadHook(OpenCodeReadHook hook) { openCodeReadHook_ = std::move(hook); }
  const OpenCodeReadHook& openCodeReadHook() const { return openCodeReadHook_; }
  // What a long-lived process keeps of the OpenCode database's leaves between runs
  // (OpenCodeLeafMemory; it must outlive the runtime); none for a process of its own.
  void useOpenCodeLeafMemory(OpenCodeLeafMemory* memory) { openCodeLeafMemory_ = memory; }
  OpenCodeLeafMemory* openCodeLeafMemory() const { return openCodeLeafMemory_; }

  // Only the runtime's own functions can make the key, so only they construct a runtime.
  class ConstructionKey {
    friend class KnowledgeRuntime;
    ConstructionKey() = default;
  };
  KnowledgeRuntime(ConstructionKey, KnowledgeConfiguration configuration, SQLiteDatabase database,
                   LocalMemoryStore localMemory, UniqueFd storeFolder);

 private:
  // What create() and resume() share once the connection is open: the memory log, the
  // schema, interrupted sync imports, the store folder and the files' modes.
  static KnowledgeResult<std::unique_ptr<KnowledgeRuntime>> start(
      KnowledgeConfiguration configuration, const Clock& clock, SQLiteDatabase database);

  KnowledgeConfiguration configuration_;
  OpenCodeReadHook openCodeReadHook_;
  OpenCodeLeafMemory* openCodeLeafMemory_ = nullptr;
  SQLiteDatabase database_;
  LocalMemoryStore localMemory_;
  UniqueFd storeFolder_;
};

}  // namespace orvanel::knowledge
