// Fuzzes the application of a decrypted single-file sync payload to a store, inside a
// transaction that is always rolled back: every payload is applied or refused with one of
// the import's own codes, and an applied one answers its six-key receipt.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "base/json_reader.h"
#include "knowledge/store/knowledge_schema.h"
#include "knowledge/sync/sync_payload_import.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using orvanel::knowledge::KnowledgeResult;
using orvanel::knowledge::KnowledgeSchema;
using orvanel::knowledge::SQLiteDatabase;

// The store is opened and migrated once, on the first input that is a JSON object, and then shared
// by later runs. The static pointer owns it, so the returned reference stays valid between runs.
SQLiteDatabase& payloadStore() {
  static std::unique_ptr<SQLiteDatabase> opened = [] {
    const std::string home = orvanel::fuzz::scratch().path() + "/k";
    std::filesystem::create_directory(home);
    ::chmod(home.c_str(), 0700);
    KnowledgeResult<SQLiteDatabase> made = SQLiteDatabase::open(home + "/knowledge.sqlite3",
                                                                  orvanel::fuzz::machineClock());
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
  orvanel::Result<orvanel::Json> parsed =
      orvanel::parseJsonDocument(orvanel::fuzz::text(data, size));
  if (!parsed || !parsed.value().is_object()) return 0;
  SQLiteDatabase& store = payloadStore();
  // A rollback undoes database changes only, not files. Clearing this folder first keeps files
  // left by one input from changing the result of the next; removing a folder that does not exist
  // is no error.
  std::filesystem::remove_all(orvanel::fuzz::scratch().path() + "/k/source-records");
  // SQLite refuses to begin inside an open transaction, so this also fails if the previous run
  // left one behind.
  orvanel::fuzz::require(store.execute("BEGIN IMMEDIATE").ok(), "no transaction");
  KnowledgeResult<orvanel::Json> applied =
      orvanel::knowledge::applySyncPayload(store, parsed.value());
  // The rollback comes before the result is looked at, so accepted and refused payloads both leave
  // the rows unchanged. It fails too if the import ended the transaction itself, since SQLite then
  // has nothing to roll back.
  orvanel::fuzz::require(store.execute("ROLLBACK").ok(), "the transaction does not roll back");
  if (applied.ok()) {
    // The object test is needed because an array of six elements also has size 6. Only the number
    // of keys is checked, not their names.
    orvanel::fuzz::require(applied.value().is_object() && applied.value().size() == 6,
                           "an applied payload's receipt is not six keys");
    return 0;
  }
  static const std::set<std::string> kCodes = {
      "invalid_sync_payload", "self_sync_rejected",     "sync_base_mismatch",
      "invalid_sync_change",  "invalid_sync_sequence",  "sync_digest_mismatch",
      "invalid_sync_operation", "sync_blob_missing",    "sync_blob_digest_mismatch",
      "sync_blobs_too_large", "sync_blob_collision",    "database_error"};
  orvanel::fuzz::require(kCodes.contains(applied.error().code),
                         "a payload is refused with a foreign code");
  return 0;
}
