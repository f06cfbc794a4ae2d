// Start-up of a knowledge run: the store brought into a usable, owner-only state.
#include "knowledge/runtime/knowledge_runtime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <iterator>

#include "base/caller_named_file.h"
#include "base/folder_refusal.h"
#include "knowledge/model/knowledge_protocol.h"
#include "knowledge/model/shared_errors.h"
#include "knowledge/store/knowledge_schema.h"
#include "knowledge/store/private_store_files.h"
#include "knowledge/sync/sync_import_journal.h"

namespace orvanel::knowledge {
namespace {

// The database itself comes first, so when several files are unfit the refusal names it before its
// "-wal" or "-shm".
constexpr std::array<std::string_view, 3> kStoreFileSuffixes = {"", "-wal", "-shm"};

// `error` is an errno, or 0 when no call failed but the file itself broke a rule.
KnowledgeError storeFilesUnsafe(const std::string& path, int error) {
  return {codes::kStoreFileUnsafe, "Could not secure the knowledge database files: " + privateFileRefusal(path, error),
          error};
}

// Gives the part after the last slash, so "/data/knowledge.sqlite3" becomes "knowledge.sqlite3"; a
// path with no slash comes back whole. The result is used as a name relative to the open store
// folder.
std::string leafOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

KnowledgeRuntime::KnowledgeRuntime(ConstructionKey, KnowledgeConfiguration configuration,
                                   SQLiteDatabase database, LocalMemoryStore localMemory,
                                   UniqueFd storeFolder)
    : configuration_(std::move(configuration)),
      database_(std::move(database)),
      localMemory_(std::move(localMemory)),
      storeFolder_(std::move(storeFolder)) {}

KnowledgeResult<std::unique_ptr<KnowledgeRuntime>> KnowledgeRuntime::create(
    KnowledgeConfiguration configuration, const Clock& clock) {
  // Goes first because the checks and the open below work on files inside this folder.
  if (KnowledgeStatus prepared = PrivateStoreFiles::prepareDirectory(configuration.storeDirectory);
      !prepared) {
    return prepared.error();
  }

  // SQLite's no-follow flag covers the database name only; a link planted at "-wal" or
  // "-shm" would be written through. Refuse one before SQLite opens anything.
  for (std::string_view suffix : {"-wal", "-shm"}) {
    const std::string path = configuration.databaseURL + std::string(suffix);
    if (int error = 0; !PrivateStoreFiles::secureExistingRegularFile(path, &error)) {
      return storeFilesUnsafe(path, error);
    }
  }

  KnowledgeResult<SQLiteDatabase> opened = SQLiteDatabase::open(configuration.databaseURL, clock);
  if (!opened) return opened.error();
  return start(std::move(configuration), clock, std::move(opened).value());
}

// `clock` reaches only the memory log from here, while clock() answers with the connection's own
// clock. The caller must therefore have set the same one on `database`, as KeptStore::take() does
// with useClock().
KnowledgeResult<std::unique_ptr<KnowledgeRuntime>> KnowledgeRuntime::resume(
    KnowledgeConfiguration configuration, const Clock& clock, SQLiteDatabase database) {
  if (KnowledgeStatus prepared = PrivateStoreFiles::prepareDirectory(configuration.storeDirectory);
      !prepared) {
    return prepared.error();
  }
  return start(std::move(configuration), clock, std::move(database));
}

// Owns the connection from here on: each early return destroys `database` and so ends it.
// `configuration` and `database` are moved into the runtime only after their last use here, so a
// new step that reads them belongs before make_unique.
KnowledgeResult<std::unique_ptr<KnowledgeRuntime>> KnowledgeRuntime::start(
    KnowledgeConfiguration configuration, const Clock& clock, SQLiteDatabase database) {
  LocalMemoryStore memory(configuration.storeDirectory, kMaximumMemoryLogBytes,
                          kMaximumMemoryRecordBytes, clock);
  if (KnowledgeStatus migrated = KnowledgeSchema(database).migrate(
          std::chrono::milliseconds(configuration.testMigrationHoldMilliseconds));
      !migrated)
    return migrated.error();
  // Runs after the migration, so recovery works on the current schema, and before a runtime
  // exists, so no command can see a half-finished import. It is given both the memory log and the
  // database.
  if (KnowledgeStatus recovered = SyncImportJournal::recoverPending(memory, database); !recovered) {
    return recovered.error();
  }

  // O_NOFOLLOW refuses a link as the last part of the path. The descriptor keeps naming this same
  // folder even if its path is later renamed or replaced, which is why secureStoreFiles() resolves
  // names against it.
  UniqueFd folder(
      ::open(database.storeDirectory().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return storeFilesUnsafe(database.storeDirectory(), errno);
  auto runtime =
      std::make_unique<KnowledgeRuntime>(ConstructionKey(), std::move(configuration),
                                         std::move(database), std::move(memory), std::move(folder));
  std::string refused;
  int error = 0;
  // Comes last because opening and migrating the database can create the database, "-wal" and
  // "-shm" files, whose modes are then checked too. On failure the runtime is destroyed on return,
  // and its connection with it.
  if (!runtime->secureStoreFiles(&refused, &error)) return storeFilesUnsafe(refused, error);
  return runtime;
}

bool KnowledgeRuntime::secureStoreFiles(std::string* refused, int* error) {
  const std::string base = leafOf(database_.path());
  for (std::string_view suffix : kStoreFileSuffixes) {
    const std::string name = base + std::string(suffix);
    // Always returns false, so a caller can fill both outputs and leave in one statement. The path
    // reported is the full one, though the checks use the name relative to the folder.
    const auto refuse = [&](int failed) {
      if (refused != nullptr) *refused = database_.path() + std::string(suffix);
      if (error != nullptr) *error = failed;
      return false;
    };
    struct stat info {};
    if (::fstatat(storeFolder_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // An absent file is no failure: SQLite may have no "-wal" or "-shm" at the moment.
      if (errno == ENOENT) continue;
      return refuse(errno);
    }
    // No call failed here, so the error is 0. A link is caught by this test as well, since the
    // lookup above describes the link itself and not its target.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return refuse(0);
    // Already private: nothing to change (only its owner could have changed the mode since).
    if ((info.st_mode & 07777) == 0600) continue;
    // AT_SYMLINK_NOFOLLOW: a link swapped in after the check is refused, not followed.
    if (::fchmodat(storeFolder_.get(), name.c_str(), 0600, AT_SYMLINK_NOFOLLOW) != 0) {
      // Gone since it was looked at: another run's last connection folded the log back.
      if (errno == ENOENT) continue;
      return refuse(errno);
    }
  }
  return true;
}

Json KnowledgeRuntime::basePayload(Json result) {
  // Keys cannot be set on an array, a string or a number, so any result that is not an object is
  // dropped and replaced by an empty one.
  if (!result.is_object()) result = Json::object();
  result["ok"] = true;
  result["protocol"] = std::string(kKnowledgeProtocol);
  result["source_owned"] = true;
  result["local_only"] = true;
  result["remote"] = false;
  return result;
}

std::vector<std::string> KnowledgeRuntime::privatePaths() const {
  std::vector<std::string> paths = configuration_.privatePaths;
  // Calling an empty std::function throws, so an unset one is skipped and the configured paths are
  // the whole answer.
  if (configuration_.programPrivatePaths) {
    std::vector<std::string> program = configuration_.programPrivatePaths();
    paths.insert(paths.end(), std::make_move_iterator(program.begin()),
                 std::make_move_iterator(program.end()));
  }
  return paths;
}

KnowledgeStatus KnowledgeRuntime::refuseOwnPath(const std::string& path,
                                               std::string_view what) const {
  // An empty default status means success. This test also keeps relative paths away from the check
  // below, which compares against absolute private paths.
  if (path.empty() || path.front() != '/') return {};
  const Result<std::string, CallerNamedFileError> checked =
      checkCallerNamedPath(path, what, privatePaths());
  if (!checked.ok()) return fromCallerNamedFile(checked.error());
  return {};
}

// Each call starts a new full allowance, so steps meant to share one time limit must pass the same
// deadline object along.
KnowledgeIndexDeadline KnowledgeRuntime::indexDeadline() const {
  return KnowledgeIndexDeadline(configuration_.indexDeadlineMilliseconds, clock());
}

}  // namespace orvanel::knowledge
