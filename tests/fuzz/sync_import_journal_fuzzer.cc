// Fuzzes start-up recovery with the sync import journal as it is found on disk, beside no
// memory files: recovery either settles it (and the journal is gone) or refuses it with
// one of its own codes and leaves it where it was.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "knowledge/memory/local_memory_store.h"
#include "knowledge/store/knowledge_schema.h"
#include "knowledge/sync/sync_import_journal.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using orvanel::knowledge::KnowledgeResult;
using orvanel::knowledge::KnowledgeSchema;
using orvanel::knowledge::KnowledgeStatus;
using orvanel::knowledge::LocalMemoryStore;
using orvanel::knowledge::SQLiteDatabase;

SQLiteDatabase& database() {
  static std::unique_ptr<SQLiteDatabase> opened = [] {
    const std::string home = orvanel::fuzz::scratch().path() + "/k";
    std::filesystem::create_directory(home);
    ::chmod(home.c_str(), 0700);
    KnowledgeResult<SQLiteDatabase> made =
        SQLiteDatabase::open(home + "/knowledge.sqlite3", orvanel::fuzz::machineClock());
    orvanel::fuzz::require(made.ok(), "the scratch store does not open");
    auto database = std::make_unique<SQLiteDatabase>(std::move(made).value());
    orvanel::fuzz::require(KnowledgeSchema(*database).migrate().ok(),
                           "the scratch store does not migrate");
    return database;
  }();
  return *opened;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SQLiteDatabase& store = database();
  const std::string home = orvanel::fuzz::scratch().path() + "/k";
  for (const auto& entry : std::filesystem::directory_iterator(home)) {
    if (!entry.path().filename().string().starts_with("knowledge.sqlite3")) {
      std::filesystem::remove_all(entry.path());
    }
  }
  const std::string journal =
      orvanel::fuzz::scratchFile("k/.sync-import-journal.json", orvanel::fuzz::text(data, size));
  ::chmod(journal.c_str(), 0600);
  LocalMemoryStore memory(home, 1 << 20, 1 << 16, orvanel::fuzz::machineClock());
  KnowledgeStatus recovered = orvanel::knowledge::SyncImportJournal::recoverPending(memory, store);
  if (recovered.ok()) {
    orvanel::fuzz::require(!std::filesystem::exists(journal), "a settled journal stays");
    return 0;
  }
  // A journal that names staged external records also meets the blob store's refusals.
  static const std::set<std::string> kCodes = {
      "knowledge_failed",          "sync_journal_corrupt",    "sync_recovery_failed",
      "store_path_unsafe",         "sync_blob_write_failed",  "sync_blob_rollback_failed",
      "sync_blob_collision",       "sync_blob_commit_unknown"};
  orvanel::fuzz::require(kCodes.contains(recovered.error().code),
                         "a journal is refused with a foreign code");
  orvanel::fuzz::require(std::filesystem::exists(journal), "a refused journal is gone");
  return 0;
}
