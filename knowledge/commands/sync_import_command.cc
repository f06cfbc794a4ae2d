// The "sync import" command: a peer's sealed bundle, authenticated and checked whole, then
// committed once across the knowledge database and the memory log.
#include <sys/stat.h>

#include "base/sha256.h"
#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/commands/sync_grammar.h"
#include "knowledge/memory/memory_import_plan.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/store/legacy_metadata_store.h"
#include "knowledge/sync/large_buffer_reuse.h"
#include "knowledge/sync/sync_carrier_import.h"
#include "knowledge/sync/sync_crypto.h"
#include "knowledge/sync/sync_import_coordinator.h"
#include "knowledge/sync/sync_payload_import.h"

namespace orvanel::knowledge {

namespace {

// This store as an importer: its device id and the ids of the legacy metadata records it
// exports beside its memory log.
KnowledgeResult<SyncReceiver> syncReceiver(SQLiteDatabase& database) {
  KnowledgeResult<std::optional<std::string>> own = database.metadata("device_id");
  if (!own) return own.error();
  KnowledgeResult<std::vector<Json>> legacy =
      LegacyMetadataStore(database).legacyMetadataMemoryProjection();
  if (!legacy) return legacy.error();
  SyncReceiver receiver{own.value().value_or(""), {}};
  for (const Json& record : legacy.value()) {
    if (const Json* id = jsonMember(record, "id"); id != nullptr && id->is_string()) {
      receiver.exportedBesideLog.push_back(id->get<std::string>());
    }
  }
  return receiver;
}

// The versions held here that an edit of the same second from the peer replaced (the rule
// every device applies alike), as result dictionaries: the log keeps them only until its
// next compaction, the answer says what was replaced.
Json tieLosers(const MemoryImportPlan& plan) {
  Json losers = Json::array();
  for (const MemoryEntry& version : plan.supersededByTies()) losers.push_back(version.json());
  return losers;
}

// A carrier folder: prepared and checked whole, its records staged, then one durable
// commit of its sessions, legacy rows, memory entries and records.
KnowledgeResult<Json> importCarrier(KnowledgeRuntime& runtime, const SyncTransfer& transfer) {
  const LargeBufferReuse reuse;
  SQLiteDatabase& database = runtime.database();
  SyncCarrier::PrepareRequest request;
  request.carrierPath = transfer.bundlePath;
  request.keyPath = transfer.keyPath;
  request.deadlineMilliseconds = runtime.configuration().carrierDeadlineMilliseconds;
  request.clock = &runtime.clock();
  KnowledgeResult<SyncCarrier::PreparedSyncCarrierImport> prepared =
      SyncCarrier::prepareImport(database, request);
  if (!prepared) return prepared.error();
  SyncCarrier::PreparedSyncCarrierImport& carrier = prepared.value();
  KnowledgeResult<SyncReceiver> receiver = syncReceiver(database);
  if (!receiver) return receiver.error();
  KnowledgeResult<std::unique_ptr<MemoryImportPlan>> plan = runtime.localMemory().stageImport(
      carrier.memoryEntries, carrier.sourceDevice, receiver.value());
  if (!plan) return plan.error();
  KnowledgeResult<SyncImportCoordinator::DurableResult> imported = SyncImportCoordinator::runDurable(
      *plan.value(), carrier.importID, database,
      [&]() {
        return SyncCarrier::applySyncCarrier(database, carrier.manifest, *carrier.reader,
                                             carrier.localSourcePaths, carrier.legacyMetadata);
      },
      {}, carrier.blobPlan.get());
  if (!imported) return imported.error();
  return KnowledgeRuntime::basePayload(
      Json{{"operation", "sync.import"},
           {"transport", "file_only"},
           {"network_enabled", false},
           {"schema", kCarrierSchema},
           {"receipt", std::move(imported.value().receipt)},
           {"memory_entries_imported", imported.value().importedMemory},
           {"memory_ties_superseded", tieLosers(*plan.value())}});
}

}  // namespace

KnowledgeResult<CommandInput> syncImportWords(const Words& words, const std::string&) {
  KnowledgeResult<SyncTransfer> transfer = parseSyncTransfer(words, false);
  if (!transfer) return transfer.error();
  CommandInput input;
  input.positional = words;
  return input;
}

KnowledgeResult<Json> syncImportCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  KnowledgeResult<SyncTransfer> parsed = parseSyncTransfer(input.positional, false);
  if (!parsed) return parsed.error();
  const SyncTransfer& transfer = parsed.value();
  struct stat status {};
  if (::stat(transfer.bundlePath.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    return importCarrier(runtime, transfer);
  }

  KnowledgeResult<std::string> sealed = SyncCrypto::readBundle(transfer.bundlePath);
  if (!sealed) return sealed.error();
  KnowledgeResult<Json> opened = SyncCrypto::open(sealed.value(), transfer.keyPath);
  if (!opened) return opened.error();
  const Json& payload = opened.value();
  const Json* device = jsonMember(payload, "source_device_id");
  if (device == nullptr || !device->is_string()) {
    return KnowledgeError{codes::kInvalidSyncPayload, "sync source device is missing"};
  }
  std::vector<Json> entries;
  if (const Json* carried = jsonMember(payload, "memory_entries");
      carried != nullptr && carried->is_array()) {
    entries.assign(carried->begin(), carried->end());
  }
  SQLiteDatabase& database = runtime.database();
  KnowledgeResult<SyncReceiver> receiver = syncReceiver(database);
  if (!receiver) return receiver.error();
  KnowledgeResult<std::unique_ptr<MemoryImportPlan>> plan = runtime.localMemory().stageImport(
      entries, device->get<std::string>(), receiver.value());
  if (!plan) return plan.error();

  // The same file always has the same identity, so a retry of it is recognised.
  const std::string importID = "v1-" + sha256(sealed.value());
  KnowledgeResult<SyncImportCoordinator::DurableResult> imported = SyncImportCoordinator::runDurable(
      *plan.value(), importID, database,
      [&]() { return applySyncPayload(database, payload); });
  if (!imported) return imported.error();
  return KnowledgeRuntime::basePayload(
      Json{{"operation", "sync.import"},
           {"transport", "file_only"},
           {"network_enabled", false},
           {"receipt", std::move(imported.value().receipt)},
           {"memory_entries_imported", imported.value().importedMemory},
           {"memory_ties_superseded", tieLosers(*plan.value())}});
}

}  // namespace orvanel::knowledge
