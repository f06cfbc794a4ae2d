// The files of a chunked sync carrier: a private folder of one sealed manifest and up to
// 4096 sealed parts. Staging and binding the folder, writing numbered parts under the
// carrier's limits, reading a part back against its descriptor, and the one pre-commit
// deadline a carrier export or import runs under. Every call runs on the caller's thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/json_reader.h"
#include "knowledge/indexing/knowledge_index_deadline.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/sync/sync_crypto.h"

namespace orvanel::knowledge {

inline constexpr std::string_view kCarrierSchema = "orvanel.sync.carrier.v2";
inline constexpr std::string_view kCarrierPartSchema = "orvanel.sync.part.v2";
inline constexpr std::string_view kCarrierHistorySemantics = "latest_state_per_revision";
inline constexpr std::string_view kCarrierManifestName = "manifest.orvanel-sync";
inline constexpr std::int64_t kCarrierMaximumParts = 4096;
inline constexpr std::int64_t kCarrierMaximumSealedPartBytes = 11185836;
inline constexpr std::int64_t kCarrierMaximumSealedBytes = 2147483648;
inline constexpr std::int64_t kCarrierMaximumLogicalBytes = 1073741824;
inline constexpr std::int64_t kCarrierMaximumMessages = 1000000;
inline constexpr std::int64_t kCarrierMaximumManifestBytes = 100663296;
inline constexpr std::int64_t kCarrierDefaultDeadlineMilliseconds = 300000;
// What an import's deadline grants a carrier on top of its base: time for each sealed part
// and for each MiB of sealed files, so honest large work is not refused, while a stalled
// import still ends. At the carrier's limits (4096 parts, 2 GiB of parts and a 96 MiB
// manifest) the grant is at most 2,553,600 ms.
inline constexpr std::int64_t kCarrierDeadlinePerPartMilliseconds = 100;
inline constexpr std::int64_t kCarrierDeadlinePerMebibyteMilliseconds = 1000;
// The part plaintext limit the command line uses.
inline constexpr std::int64_t kCarrierPartPlaintextBytes = 8388608;

// "part-%06d.orvanel-sync".
std::string carrierPartName(std::int64_t index);
// True for the four part kinds.
bool carrierPartKind(std::string_view kind);
// True when the content object has exactly the keys of the kind (false for any other kind).
bool validPartContentKeys(const Json& content, std::string_view kind);
// A JSON integer that is no boolean, fraction or exponent, fits 64 bits and is not
// negative; nothing otherwise.
std::optional<std::int64_t> strictInteger(const Json* value);

// The bounded pre-commit time of one carrier export or import, on the clock's monotonic time.
class SyncCarrierDeadline final {
 public:
  // `milliseconds` from 1 to 300000 is the limit; anything else means 300000. `clock` must
  // outlive the deadline.
  SyncCarrierDeadline(std::int64_t milliseconds, const Clock& clock);
  // sync_timeout "Sync exceeded its bounded pre-commit deadline" once more than the limit
  // has passed since construction (exactly the limit still passes).
  KnowledgeStatus check() const;
  // Adds the carrier's own time to the limit: kCarrierDeadlinePerPartMilliseconds per part
  // and kCarrierDeadlinePerMebibyteMilliseconds per MiB (pro rata) of sealed bytes, both
  // counted no further than the carrier's limits allow, so the limit stays bounded. Call
  // once, when the manifest has told the carrier's size; the start does not move.
  void allowForCarrier(std::int64_t sealedBytes, std::int64_t parts);
  std::uint64_t maximumNanoseconds() const { return maximumNanoseconds_; }

 private:
  const Clock& clock_;
  MonotonicTime started_{};
  std::uint64_t maximumNanoseconds_ = 0;
};

// The deadline the environment asks for: ORVANEL_TEST_CARRIER_DEADLINE_MS (a decimal
// integer above 0, lowered to 300000) when ORVANEL_TEST_MODE is exactly "1"; otherwise
// 300000.
std::int64_t carrierDeadlineMillisecondsFromTest(const std::optional<std::string>& testMode,
                                                 const std::optional<std::string>& value);

// A carrier folder held open by a descriptor; every access goes through it, so renaming
// the path afterwards redirects nothing. Move-only; closes the descriptor.
class CarrierDirectoryHandle final {
 public:
  // Binds the normalized path: invalid_sync_carrier "Could not bind the sync carrier
  // directory" or "Sync carrier directory is unsafe" (no directory of the effective user,
  // or group/other bits).
  static KnowledgeResult<CarrierDirectoryHandle> bind(const std::string& path);
  CarrierDirectoryHandle(CarrierDirectoryHandle&& other) noexcept;
  CarrierDirectoryHandle& operator=(CarrierDirectoryHandle&& other) noexcept;
  CarrierDirectoryHandle(const CarrierDirectoryHandle&) = delete;
  CarrierDirectoryHandle& operator=(const CarrierDirectoryHandle&) = delete;
  ~CarrierDirectoryHandle();

  // The member names, each a regular file of the effective user. Errors:
  // invalid_sync_carrier "Could not enumerate the sync carrier", "Carrier entries must be
  // regular files", "Carrier filenames are not unique"; sync_carrier_too_large "The sync
  // carrier has too many files" (more than maximumEntries, or an unsafe name).
  KnowledgeResult<std::set<std::string>> members(std::int64_t maximumEntries) const;
  // The bytes of one member, opened without a link or blocking, at most maximumBytes
  // (tooLargeCode "A carrier file exceeds its authenticated byte limit"). Other errors:
  // invalid_sync_carrier "A carrier filename is invalid", "A carrier file is unavailable",
  // "A carrier file is unsafe", "Could not read a carrier file".
  KnowledgeResult<std::string> read(std::string_view name, std::int64_t maximumBytes,
                                    const std::string& tooLargeCode) const;
  int descriptor() const { return descriptor_; }

 private:
  explicit CarrierDirectoryHandle(int descriptor) : descriptor_(descriptor) {}
  int descriptor_ = -1;
};

namespace CarrierDirectory {

struct Destination {
  std::string staging;  // the new, empty staging folder
  std::string final;    // where the carrier will be published
  std::string parent;   // the normalized folder both lie in
};

// Creates ".orvanel-sync-carrier-UUID" (mode 0700) beside the destination, whose parent is
// prepared owner-only. Errors: invalid_path "Sync carrier path must be absolute",
// sync_carrier_exists "Refusing to overwrite a sync carrier" (anything at the destination,
// links followed), bundle_write_failed "Could not stage a sync carrier", and the folder
// checks' errors.
KnowledgeResult<Destination> stage(const std::string& destinationPath);

// Binds an existing carrier folder: invalid_path "Sync carrier path must be absolute",
// the path walk's errors, invalid_sync_carrier "Sync carrier must be a private directory".
KnowledgeResult<CarrierDirectoryHandle> open(const std::string& path);

// Removes a staging folder and the files in it; failures are ignored.
void removeStaging(const std::string& staging);

}  // namespace CarrierDirectory

// Writes the sealed parts of one carrier export into its staging folder, numbering them
// and charging every part, byte and message against the carrier's limits. The deadline
// must outlive the writer.
class SyncCarrierPartWriter final {
 public:
  SyncCarrierPartWriter(std::string directory, std::string carrierID, std::string keyPath,
                        std::int64_t maximumPlaintextBytes, const SyncCarrierDeadline& deadline);

  // Seals {"schema", "carrier_id", "index", "kind", "content"} into the next part file and
  // returns its index. Errors: sync_timeout, sync_carrier_too_many_parts,
  // sync_part_too_large (plaintext or sealed), sync_carrier_too_large (2 GiB sealed),
  // and the sealing and writing errors.
  KnowledgeResult<std::int64_t> write(std::string_view kind, Json content);
  // sync_carrier_too_large "The sync carrier exceeds 1 GiB" for a negative count or one
  // past the limit; sync_timeout.
  KnowledgeStatus reserveLogicalBytes(std::int64_t count);
  // sync_carrier_too_large "The sync carrier exceeds 1000000 messages"; sync_timeout.
  KnowledgeStatus reserveMessageCount(std::int64_t count);

  std::int64_t rawChunkBytes() const { return rawChunkBytes_; }
  const Json& descriptors() const { return descriptors_; }
  const std::string& carrierID() const { return carrierID_; }

 private:
  std::string directory_;
  std::string carrierID_;
  std::string keyPath_;
  // The key file is read at the first part and kept for the rest of the export.
  std::optional<SyncCrypto::SyncKey> key_;
  std::int64_t maximumPlaintextBytes_;
  std::int64_t rawChunkBytes_;
  Json descriptors_ = Json::array();
  const SyncCarrierDeadline& deadline_;
  std::int64_t logicalBytes_ = 0;
  std::int64_t ciphertextBytes_ = 0;
  std::int64_t messageCount_ = 0;
};

// A chunk part as a stream takes it in: the content without "data_base64", and that
// member's bytes (nothing when it is no text or no strict Base64).
struct CarrierChunk {
  Json content;
  std::optional<std::string> bytes;
};

// The most decoded bytes a reader keeps of the session chunks it has read.
inline constexpr std::int64_t kCarrierKeptChunkBytes = 134217728;

// Reads parts of a bound carrier back, each checked against its descriptor, opened and
// its identity checked. The deadline must outlive the reader.
class SyncCarrierPartReader final {
 public:
  // invalid_sync_carrier "A carrier part descriptor is invalid" for the first descriptor
  // that is not exactly {index = its position, name, kind, ciphertext_bytes,
  // ciphertext_sha256} with valid values.
  static KnowledgeResult<SyncCarrierPartReader> create(CarrierDirectoryHandle directory,
                                                       std::string carrierID,
                                                       std::string keyPath,
                                                       const Json& descriptors,
                                                       const SyncCarrierDeadline& deadline);

  // The content of the part. Errors: sync_timeout, invalid_sync_carrier "A referenced
  // carrier part is missing" (no such part of that kind), the member read's errors,
  // sync_digest_mismatch "A carrier part ciphertext was changed", the envelope's errors,
  // invalid_sync_carrier "A carrier part identity is invalid".
  KnowledgeResult<Json> read(std::int64_t index, std::string_view expectedKind) const;

  // read(), its "data_base64" decoded. The chunks of a session's header and message
  // streams are kept as they were first read, opened and decoded, while the kept bytes
  // stay within kCarrierKeptChunkBytes: an import reads them in validation and again when
  // it installs the session, and the second read answers from memory (after the same
  // deadline and descriptor checks) with what the first one authenticated.
  KnowledgeResult<std::shared_ptr<const CarrierChunk>> readChunk(std::int64_t index,
                                                                 std::string_view expectedKind) const;

  const std::map<std::int64_t, Json>& descriptors() const { return descriptors_; }
  const std::string& carrierID() const { return carrierID_; }
  const CarrierDirectoryHandle& directory() const { return directory_; }

 private:
  SyncCarrierPartReader(CarrierDirectoryHandle directory, std::string carrierID,
                        std::string keyPath, std::map<std::int64_t, Json> descriptors,
                        const SyncCarrierDeadline& deadline)
      : directory_(std::move(directory)),
        carrierID_(std::move(carrierID)),
        keyPath_(std::move(keyPath)),
        descriptors_(std::move(descriptors)),
        deadline_(&deadline) {}

  // invalid_sync_carrier "A referenced carrier part is missing" unless the index has a
  // descriptor of the expected kind.
  KnowledgeStatus describedAs(std::int64_t index, std::string_view expectedKind) const;
  // read(), opening the part where it lies in `text`, with the content members `setAside`
  // names left undecoded there (none when nullptr).
  KnowledgeResult<Json> open(std::int64_t index, std::string_view expectedKind, std::string& text,
                             JsonSetAside* setAside) const;

  CarrierDirectoryHandle directory_;
  std::string carrierID_;
  std::string keyPath_;
  // The key file is read at the first part opened and kept for the rest of the import.
  mutable std::optional<SyncCrypto::SyncKey> key_;
  std::map<std::int64_t, Json> descriptors_;
  const SyncCarrierDeadline* deadline_;
  mutable std::map<std::int64_t, std::shared_ptr<const CarrierChunk>> kept_;
  mutable std::int64_t keptBytes_ = 0;
};

}  // namespace orvanel::knowledge
