// Fuzzes what a carrier import reads before it changes anything: a decrypted manifest
// (an object) checked against a carrier folder that holds no part files, and a memory
// stream's entries (an array) rebuilt into legacy metadata rows. Each is accepted or
// refused with one of the import's own codes.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/json_reader.h"
#include "knowledge/sync/legacy_metadata_sync.h"
#include "knowledge/sync/sync_carrier_validation.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

namespace CarrierDirectory = orvanel::knowledge::CarrierDirectory;
using orvanel::knowledge::KnowledgeResult;
using orvanel::knowledge::SyncCarrierDeadline;
using orvanel::knowledge::SyncCarrierPartReader;

// The static is filled on the first call, so the folder is made once per process and later inputs
// get the same path. Nothing may be written into it: checkManifest counts on finding no part files
// there.
const std::string& emptyCarrier() {
  static const std::string folder = [] {
    const std::string path = orvanel::fuzz::scratch().path() + "/carrier";
    std::filesystem::create_directory(path);
    ::chmod(path.c_str(), 0700);
    return path;
  }();
  return folder;
}

void checkManifest(const orvanel::Json& manifest) {
  static const SyncCarrierDeadline deadline(orvanel::knowledge::kCarrierDefaultDeadlineMilliseconds,
                                           orvanel::fuzz::machineClock());
  static const std::set<std::string> kCodes = {
      "invalid_sync_carrier", "sync_carrier_too_large", "invalid_sync_external_reference",
      "sync_blob_digest_mismatch", "sync_digest_mismatch", "invalid_memory_sync",
      "knowledge_failed"};
  // The handle is opened anew for each manifest because it is moved into the reader below and
  // cannot be used twice.
  KnowledgeResult<orvanel::knowledge::CarrierDirectoryHandle> handle =
      CarrierDirectory::open(emptyCarrier());
  orvanel::fuzz::require(handle.ok(), "the scratch carrier does not open");
  // Missing members do not end the run: for {} the reader is created with an empty id and an empty
  // parts array. A carrier_id of another type, such as 7, also becomes an empty id, since get
  // would throw on it, while parts is passed on whatever its type.
  const orvanel::Json* parts = orvanel::jsonMember(manifest, "parts");
  const orvanel::Json* id = orvanel::jsonMember(manifest, "carrier_id");
  KnowledgeResult<SyncCarrierPartReader> reader = SyncCarrierPartReader::create(
      std::move(handle).value(), id != nullptr && id->is_string() ? id->get<std::string>() : "",
      "/nonexistent/sync.key", parts != nullptr ? *parts : orvanel::Json::array(), deadline);
  // A refusal has to return here, as there is then no reader for validateCarrier to use.
  if (!reader) {
    orvanel::fuzz::require(kCodes.contains(reader.error().code), "a descriptor refused with a foreign code");
    return;
  }
  auto validated = orvanel::knowledge::SyncCarrier::validateCarrier(manifest, reader.value());
  if (validated.ok()) return;
  // Reading a part of the empty folder fails before the key is ever loaded.
  orvanel::fuzz::require(kCodes.contains(validated.error().code),
                         "a manifest is refused with a foreign code");
}

void checkLegacyEntries(const orvanel::Json& entries) {
  static const std::set<std::string> kCodes = {
      "invalid_legacy_metadata_sync", "legacy_metadata_too_large", "legacy_metadata_digest_mismatch",
      "legacy_metadata_record_too_large", "legacy_metadata_too_many_records", "knowledge_failed"};
  // Elements are copied whatever their type, so [1, null] reaches decode as two entries and [] as
  // an empty list.
  const std::vector<orvanel::Json> list(entries.begin(), entries.end());
  auto batch = orvanel::knowledge::LegacyMetadataSync::decode(list, "fuzz-device");
  if (batch.ok()) return;
  orvanel::fuzz::require(kCodes.contains(batch.error().code),
                         "legacy entries refused with a foreign code");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvanel::Result<orvanel::Json> parsed =
      orvanel::parseJsonDocument(orvanel::fuzz::text(data, size));
  if (!parsed) return 0;
  // The top-level type picks the target: {} goes to the manifest check and [] to the legacy
  // entries, while a bare 7 or null parses but reaches neither.
  if (parsed.value().is_object()) checkManifest(parsed.value());
  if (parsed.value().is_array()) checkLegacyEntries(parsed.value());
  return 0;
}
