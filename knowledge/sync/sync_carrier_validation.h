// Carrier validation: every check a carrier passes before it may change anything here.
// The folder's file list, the manifest's contract, every part the manifest names, every
// snapshot stream, every external record and the memory stream are read through the part
// reader and checked; nothing is written. The first broken rule ends validation.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/sync/sync_carrier_files.h"
#include "knowledge/sync/sync_carrier_records.h"

namespace orvanel::knowledge::SyncCarrier {

struct ValidatedSyncCarrier {
  std::vector<Json> memoryEntries;  // in stream order, each a valid memory entry
  Json externalRecords;             // the manifest's "external_records", unchanged
};

// Digest → (length, descriptor) of the manifest's external records.
using ExternalRecordTable = std::map<std::string, std::pair<std::int64_t, Json>>;

// The whole carrier, manifest against parts. Errors: invalid_sync_carrier,
// sync_carrier_too_large, invalid_sync_external_reference, sync_blob_digest_mismatch,
// sync_digest_mismatch, invalid_memory_sync with the messages of each rule; the reader's
// errors; knowledge_failed with the JSON reader's message for a stream line that does not
// parse. With a stager, every external record chunk goes to it as soon as it passed its
// checks, and each record's end once the record proved authentic; the stager's own
// failures stay with it.
KnowledgeResult<ValidatedSyncCarrier> validateCarrier(const Json& manifest,
                                                      const SyncCarrierPartReader& reader,
                                                      ExternalRecordStager* stager = nullptr);

// One snapshot's header and message streams; the digests its messages reference.
KnowledgeResult<std::set<std::string>> validateSnapshot(const Json& descriptor,
                                                        const SyncCarrierPartReader& reader,
                                                        const ExternalRecordTable& external);

// One external record's chunks, joined up and hashed (and handed to the stager, if any).
KnowledgeStatus validateExternalRecord(const Json& descriptor, const SyncCarrierPartReader& reader,
                                       ExternalRecordStager* stager = nullptr);

// The memory stream's entries, in stream order.
KnowledgeResult<std::vector<Json>> readMemory(const Json& descriptor,
                                              const SyncCarrierPartReader& reader);

// True for a memory entry result dictionary of exactly its eight text keys within bounds.
bool validMemoryEntry(const Json& entry);

// (digest, length) of every portable record reference of a canonical message.
// invalid_sync_external_reference "A portable external reference is invalid" for a
// reference with a "path", an offset other than 0, a bad length or digest.
KnowledgeResult<std::vector<std::pair<std::string, std::int64_t>>> portableReferences(
    const Json& message);

// An array of at most 4096 strict integers; nothing otherwise.
std::optional<std::vector<std::int64_t>> integerArray(const Json* value);

// The folder holds exactly the manifest and the parts the descriptors name.
KnowledgeStatus validateFiles(const CarrierDirectoryHandle& directory, const Json& descriptors);

// The bytes an unprivileged user may still write on the file system that holds the
// directory (0 when the figure does not fit 64 bits); nothing when it cannot be inspected.
std::optional<std::uint64_t> availableStorageBytes(const std::string& directory);

// The store's file system can take the external records and keep 16 MiB free.
// `availableBytes` replaces availableStorageBytes (in tests, and for a figure taken
// before the records were staged).
KnowledgeStatus validateExternalDiskCapacity(
    const Json& descriptors, const std::string& storeDirectory,
    const std::function<std::optional<std::uint64_t>(const std::string&)>& availableBytes = {});

}  // namespace orvanel::knowledge::SyncCarrier
