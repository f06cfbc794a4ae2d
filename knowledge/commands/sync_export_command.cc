// The "sync export" command: the store's changes after a revision, with every memory entry
// (the imported legacy metadata projected as entries after the live ones) and the raw
// records those changes reference, sealed into one new owner-only bundle file.
#include <iterator>

#include "base/caller_named_file.h"
#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/commands/sync_grammar.h"
#include "knowledge/model/shared_errors.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/store/legacy_metadata_store.h"
#include "knowledge/sync/sync_bundle.h"
#include "knowledge/sync/sync_carrier_export.h"
#include "knowledge/sync/sync_crypto.h"

namespace orvanel::knowledge {
namespace {

constexpr std::size_t kMaximumSyncedMemoryEntries = 100000;

// Puts every revision the export read on disk before the export exists: the indexer
// commits with synchronous NORMAL, and a revision a power loss takes back would be handed
// out again for other changes, which a peer already past it would never take.
KnowledgeStatus checkpointExportedRevisions(SQLiteDatabase& database) {
  KnowledgeResult<std::vector<SQLiteRow>> checkpoint =
      database.query("PRAGMA wal_checkpoint(FULL)");
  if (!checkpoint) return checkpoint.error();
  if (checkpoint.value().empty() || checkpoint.value().front().int64("busy") != 0) {
    return databaseLocked();
  }
  return {};
}

// The carrier export: a folder of sealed parts at the bundle path.
KnowledgeResult<Json> exportChunkedSync(KnowledgeRuntime& runtime, const SyncTransfer& transfer) {
  if (KnowledgeStatus allowed = runtime.refuseOwnPath(transfer.bundlePath, "sync carrier");
      !allowed) {
    return allowed.error();
  }
  SyncCarrier::ExportRequest request;
  request.destinationPath = transfer.bundlePath;
  request.keyPath = transfer.keyPath;
  request.since = transfer.since;
  request.limit = transfer.limit;
  request.maximumPartPlaintextBytes = kCarrierPartPlaintextBytes;
  request.deadlineMilliseconds = runtime.configuration().carrierDeadlineMilliseconds;
  request.clock = &runtime.clock();
  KnowledgeResult<SyncCarrier::ExportResult> exported =
      SyncCarrier::exportCarrier(runtime.database(), runtime.localMemory(), request);
  if (!exported) return exported.error();
  const SyncCarrier::ExportResult& result = exported.value();
  return KnowledgeRuntime::basePayload(Json{{"operation", "sync.export"},
                                            {"path", result.path},
                                            {"transport", "file_only"},
                                            {"network_enabled", false},
                                            {"schema", kCarrierSchema},
                                            {"base_revision", transfer.since},
                                            {"high_watermark", result.highWatermark},
                                            {"changes", result.changeCount},
                                            {"parts", result.partCount},
                                            {"external_records", result.externalRecordCount},
                                            {"memory_entries", result.memoryEntryCount},
                                            {"portable", true},
                                            {"has_more", result.hasMore},
                                            {"next_revision", result.highWatermark},
                                            {"history_semantics", kCarrierHistorySemantics}});
}

// Failures that mean the data does not fit one sealed file, which a carrier holds instead.
bool carrierFallback(const KnowledgeError& error) {
  return error.code == codes::kSourceRecordsTooLarge || error.code == codes::kSyncBundleTooLarge;
}

}  // namespace

KnowledgeResult<CommandInput> syncExportWords(const Words& words, const std::string&) {
  KnowledgeResult<SyncTransfer> transfer = parseSyncTransfer(words, true);
  if (!transfer) return transfer.error();
  CommandInput input;
  input.positional = words;
  return input;
}

KnowledgeResult<Json> syncExportCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  KnowledgeResult<SyncTransfer> parsed = parseSyncTransfer(input.positional, true);
  if (!parsed) return parsed.error();
  const SyncTransfer& transfer = parsed.value();
  if (transfer.chunked) return exportChunkedSync(runtime, transfer);
  SQLiteDatabase& database = runtime.database();
  KnowledgeResult<SyncBundleResult> bundle =
      syncBundle(database, transfer.since, transfer.limit);
  if (!bundle) {
    if (carrierFallback(bundle.error())) return exportChunkedSync(runtime, transfer);
    return bundle.error();
  }
  KnowledgeResult<std::vector<Json>> entries = runtime.localMemory().snapshot();
  if (!entries) return entries.error();
  KnowledgeResult<std::vector<Json>> legacy =
      LegacyMetadataStore(database).legacyMetadataMemoryProjection();
  if (!legacy) return legacy.error();
  entries.value().insert(entries.value().end(), std::make_move_iterator(legacy.value().begin()),
                         std::make_move_iterator(legacy.value().end()));
  if (entries.value().size() > kMaximumSyncedMemoryEntries) {
    return memorySyncTooManyEntries();
  }
  const std::int64_t memoryEntries = static_cast<std::int64_t>(entries.value().size());
  Json payload = std::move(bundle.value().payload);
  payload["memory_entries"] = Json(std::move(entries).value());
  if (KnowledgeStatus durable = checkpointExportedRevisions(database); !durable) {
    return durable.error();
  }

  const std::string purpose = "sync bundle";
  KnowledgeResult<std::string> sealed = SyncCrypto::seal(payload, transfer.keyPath);
  if (!sealed) {
    if (carrierFallback(sealed.error())) return exportChunkedSync(runtime, transfer);
    return sealed.error();
  }
  KnowledgeResult<std::string> location = SyncCrypto::absoluteURL(transfer.bundlePath, purpose);
  if (!location) return location.error();
  if (KnowledgeStatus allowed = runtime.refuseOwnPath(location.value(), purpose); !allowed) {
    return allowed.error();
  }
  KnowledgeResult<std::string> destination =
      SyncCrypto::preparedDestinationURL(location.value(), purpose);
  if (!destination) return destination.error();
  // A new file only, by the caller-named-file rule: a bundle never replaces anything, the
  // store, the memory log or the key it was sealed with included.
  const Result<std::string, CallerNamedFileError> written =
      writeCallerNamedFile(destination.value(), sealed.value(), purpose, codes::kBundleWriteFailed,
                           runtime.privatePaths());
  if (!written.ok()) return fromCallerNamedFile(written.error());
  const SyncBundleResult& counts = bundle.value();
  return KnowledgeRuntime::basePayload(
      Json{{"operation", "sync.export"},
           {"path", destination.value()},
           {"transport", "file_only"},
           {"network_enabled", false},
           {"schema", kSyncPayloadSchema},
           {"base_revision", transfer.since},
           {"high_watermark", counts.highWatermark},
           {"changes", counts.changeCount},
           {"bytes", static_cast<std::int64_t>(sealed.value().size())},
           {"external_records", counts.externalRecordCount},
           {"memory_entries", memoryEntries},
           {"portable", true},
           {"has_more", counts.hasMore},
           {"next_revision", counts.highWatermark}});
}

}  // namespace orvanel::knowledge
