// The "doctor" command: store integrity, file ownership and the fixed policy of the module.
#include <sys/stat.h>
#include <unistd.h>

#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/store/private_store_files.h"

namespace orvanel::knowledge {
namespace {

// Reports the state of the store as one document: the SQLite integrity result, who can reach the
// store's folder and files, and a set of fixed policy values. "healthy" follows from the integrity
// text alone, so loose permissions show only in the two owner-only fields. Both of those rest on
// the same ownership test, each after its own check of the file type.
bool ownerOnly(const struct stat& info) {
  // The mask 077 covers the group and other bits: 0600 and 0700 leave 0 and pass, while 0640
  // leaves 040 and fails.
  return info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Every existing store file (database, "-wal", "-shm") is a regular file that only its
// owner, the effective user, may read or write.
bool databaseFilesAreOwnerOnly(const std::string& databasePath) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::optional<struct stat> info = PrivateStoreFiles::lstatValue(databasePath + suffix);
    // SQLite creates the "-wal" and "-shm" files only when needed, so a missing one is no failure.
    if (!info) continue;
    if (!S_ISREG(info->st_mode) || !ownerOnly(*info)) return false;
  }
  return true;
}

}  // namespace

KnowledgeResult<Json> doctorCommand(KnowledgeRuntime& runtime, const CommandInput&) {
  const KnowledgeConfiguration& configuration = runtime.configuration();
  KnowledgeResult<std::optional<std::string>> integrity =
      runtime.database().scalar("PRAGMA integrity_check");
  // Only a query that could not run ends the command; a damaged database that still answers yields
  // a document with "healthy" false.
  if (!integrity) return integrity.error();
  // No value becomes "unknown", which is not "ok" and so counts as unhealthy.
  const std::string integrityText = integrity.value().value_or("unknown");
  const std::optional<struct stat> store =
      PrivateStoreFiles::lstatValue(configuration.storeDirectory);
  // `store` is tested first because the other tests dereference it; a missing folder therefore
  // reports false.
  const bool storeOwnerOnly = store && S_ISDIR(store->st_mode) && ownerOnly(*store);
  return KnowledgeRuntime::basePayload(
      Json{{"operation", "doctor"},
           {"healthy", integrityText == "ok"},
           {"integrity", integrityText},
           {"database", configuration.databaseURL},
           {"store", configuration.storeDirectory},
           {"store_owner_only", storeOwnerOnly},
           {"database_owner_only", databaseFilesAreOwnerOnly(configuration.databaseURL)},
           {"read_only_sources", true},
           {"network_enabled", false},
           {"automatic_daemon", false},
           {"index_deadline_ms", configuration.indexDeadlineMilliseconds},
           {"forbidden_commands",
            Json::array({"remote", "serve", "daemon", "login", "mailbox", "cloud", "mcp"})}});
}

}  // namespace orvanel::knowledge
