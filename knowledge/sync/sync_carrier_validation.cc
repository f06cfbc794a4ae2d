// The checks of a whole carrier, in the order they run.
#include "knowledge/sync/sync_carrier_validation.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <limits>

#include "base/json_reader.h"
#include "base/sha256.h"
#include "knowledge/model/shared_errors.h"
#include "knowledge/sources/source_record_store.h"
#include "knowledge/sync/chunked_lines.h"

namespace orvanel::knowledge::SyncCarrier {
namespace {

// Checks a sync carrier's manifest against its parts, going from cheap tests to costly ones.
// validateCarrier first settles field shapes, size totals and part ownership from the descriptors
// alone, and only then reads chunks through the reader and compares their lengths and digests.
// PartClaims is shared by the claiming steps, so no part index can serve two owners, and the
// external record table filled while claiming is what validateSnapshot later looks references up
// in. External records reach the optional stager only after every snapshot has passed. Two further
// checks stand apart from that path: one compares a directory's files with the descriptors, the
// other compares free disk space with the external records' lengths.
constexpr std::int64_t kMaximumIndexList = 4096;
constexpr std::int64_t kMaximumRecordBytes = 67108864;
// Bounds one header, and also caps the buffer reserved for it in validateSnapshot.
constexpr std::int64_t kMaximumHeaderBytes = 67108864;
// Bounds the headers of all snapshots together: 268435456 is four times 67108864, so four headers
// of the largest size fit and a fifth does not.
constexpr std::int64_t kMaximumHeaderTotal = 268435456;
// Applies to the count one descriptor declares; the sum over all snapshots is held to
// kCarrierMaximumMessages separately.
constexpr std::int64_t kMaximumSnapshotMessages = 200000;
constexpr std::int64_t kMaximumMemoryBytes = 268435456;
constexpr std::int64_t kMaximumMemoryEntries = 100000;
constexpr std::int64_t kMaximumLineBytes = 8388608;
// Counted in bytes of the session_id string, since textOf measures with size().
constexpr std::int64_t kMaximumSessionID = 65536;
// Bytes that must stay free on top of what the external records need.
constexpr std::int64_t kDiskReserve = 16777216;

// Shared by every check on a summed size or count, so callers see one error whichever total ran
// over.
KnowledgeError aggregate() {
  return {codes::kSyncCarrierTooLarge, "The carrier exceeds an aggregate bound"};
}

// A null pointer or a non-string gives false, so once this returns true the caller may dereference
// the pointer and read it as a string.
bool digestOf(const Json* value) {
  return value != nullptr && value->is_string() &&
         SourceRecordStore::isLowercaseSHA256(value->get_ref<const std::string&>());
}

// Both bounds are inclusive and count bytes, not characters. A minimum of 0 admits an empty string
// but still refuses a missing member.
bool textOf(const Json* value, std::size_t minimum, std::size_t maximum) {
  return value != nullptr && value->is_string() &&
         value->get_ref<const std::string&>().size() >= minimum &&
         value->get_ref<const std::string&>().size() <= maximum;
}

// Equal size plus every listed key present leaves no space for an unlisted one: with two keys
// listed, an object holding those two and a third fails on size. This relies on the listed keys
// being distinct. A true result also lets callers index those keys directly.
bool keysExactly(const Json& object, std::initializer_list<std::string_view> keys) {
  if (!object.is_object() || object.size() != keys.size()) return false;
  return std::all_of(keys.begin(), keys.end(),
                     [&](std::string_view key) { return object.contains(std::string(key)); });
}

// An empty array passes. The claim functions and checkChanges rely on this having run, because
// they look up members of each item without testing that it is an object.
bool objectArrayWithin(const Json* value, std::size_t maximum) {
  return value != nullptr && value->is_array() && value->size() <= maximum &&
         std::all_of(value->begin(), value->end(), [](const Json& item) { return item.is_object(); });
}

// a + b within [0, limit]; false on overflow.
bool addWithin(std::int64_t& total, std::int64_t more, std::int64_t limit) {
  // The limit is compared with a subtraction so that the sum is never formed before it is known to
  // fit. With limit 100 and total 90, adding 10 passes (90 > 90 is false) and adding 11 fails (90
  // > 89). A negative addend also fails, and a refused one leaves total unchanged.
  if (more < 0 || more > limit || total > limit - more) return false;
  total += more;
  return true;
}

// Turns the JSON reader's failure into a KnowledgeError that keeps its message. It serves message
// lines, memory lines and whole snapshot headers alike.
KnowledgeResult<Json> parseLine(std::string_view text) {
  Result<Json> parsed = parseJsonDocument(text);
  if (!parsed) return KnowledgeError{codes::kKnowledgeFailed, parsed.error()};
  return std::move(parsed).value();
}

// Records which part indexes have been taken. One instance must serve the whole carrier, because a
// part listed twice is noticed only if both claims meet in the same map.
class PartClaims final {
 public:
  // Only a reference is kept, so the reader must outlive this object.
  explicit PartClaims(const SyncCarrierPartReader& reader) : reader_(reader) {}

  // Checks a list of part indexes and marks each as taken, returning the list. A failure partway
  // leaves the earlier indexes marked, which does no harm in validateCarrier because it gives up
  // on the first error.
  KnowledgeResult<std::vector<std::int64_t>> claim(const Json* value, std::string_view kind,
                                                   const std::string& owner) {
    std::optional<std::vector<std::int64_t>> list = integerArray(value);
    // Sorted with no equal neighbours means strictly ascending: 3, 5, 8 passes, while 5, 3 and 3,
    // 5, 5 are refused.
    if (!list || !std::is_sorted(list->begin(), list->end()) ||
        std::adjacent_find(list->begin(), list->end()) != list->end()) {
      return invalidSyncCarrier("Carrier part indexes are invalid");
    }
    for (std::int64_t index : *list) {
      auto descriptor = reader_.descriptors().find(index);
      const Json* partKind =
          descriptor == reader_.descriptors().end() ? nullptr : jsonMember(descriptor->second, "kind");
      // An index must exist in the descriptors, carry the expected kind and be unclaimed. The kind
      // test alone would let two external records share part 7, as both want the same kind; the
      // lookup in owners_ refuses the second.
      if (partKind == nullptr || !partKind->is_string() ||
          partKind->get_ref<const std::string&>() != kind || owners_.contains(index)) {
        return invalidSyncCarrier("Carrier part ownership is inconsistent");
      }
      owners_.emplace(index, owner);
    }
    return *list;
  }

  // True when no part is left without an owner. Meaningful only after memory, external records and
  // snapshots have all made their claims.
  bool coversEveryPart() const {
    if (owners_.size() != reader_.descriptors().size()) return false;
    return std::all_of(reader_.descriptors().begin(), reader_.descriptors().end(),
                       [&](const auto& entry) { return owners_.contains(entry.first); });
  }

 private:
  const SyncCarrierPartReader& reader_;
  // Keyed by part index; the presence of a key is what marks the part as taken.
  std::map<std::int64_t, std::string> owners_;
};

}  // namespace

// Gives nullopt for a missing value, a non-array, more than 4096 items or a single item that
// strictInteger rejects, so a caller never gets a partial list. An empty array gives an empty
// list, not a failure. Order and duplicates are left to PartClaims::claim.
std::optional<std::vector<std::int64_t>> integerArray(const Json* value) {
  if (value == nullptr || !value->is_array() ||
      static_cast<std::int64_t>(value->size()) > kMaximumIndexList) {
    return std::nullopt;
  }
  std::vector<std::int64_t> list;
  list.reserve(value->size());
  for (const Json& item : *value) {
    const std::optional<std::int64_t> index = strictInteger(&item);
    if (!index) return std::nullopt;
    list.push_back(*index);
  }
  return list;
}

// Exact keys come first, then the string type of every value, since the reads further down take
// both for granted. The two timestamps need only be strings; their format is not examined.
bool validMemoryEntry(const Json& entry) {
  if (!keysExactly(entry, {"id", "kind", "project", "title", "body", "status", "created_at",
                           "updated_at"})) {
    return false;
  }
  for (const auto& [key, value] : entry.items()) {
    if (!value.is_string()) return false;
  }
  // Reading a string reference here depends on the loop above having turned away every non-string
  // value.
  const std::string& kind = entry["kind"].get_ref<const std::string&>();
  return textOf(jsonMember(entry, "id"), 1, 200) &&
         (kind == "note" || kind == "decision" || kind == "research" || kind == "work") &&
         textOf(jsonMember(entry, "project"), 0, 65536) &&
         textOf(jsonMember(entry, "title"), 0, 65536) &&
         textOf(jsonMember(entry, "body"), 0, 67108864) &&
         textOf(jsonMember(entry, "status"), 0, 64);
}

// Collects the digest and length of each external record a message points to, in block order and
// with repeats kept. A message without a blocks array, or a block without a matching payload,
// simply yields nothing; only a block that declares the source_record_v1 storage can cause an
// error.
KnowledgeResult<std::vector<std::pair<std::string, std::int64_t>>> portableReferences(
    const Json& message) {
  std::vector<std::pair<std::string, std::int64_t>> found;
  const Json* blocks = message.is_object() ? jsonMember(message, "blocks") : nullptr;
  if (blocks == nullptr || !blocks->is_array()) return found;
  const KnowledgeError bad{codes::kInvalidSyncExternalReference,
                           "A portable external reference is invalid"};
  for (const Json& block : *blocks) {
    const Json* payload = block.is_object() ? jsonMember(block, "payload") : nullptr;
    if (payload == nullptr || !payload->is_object()) continue;
    const Json* storage = jsonMember(*payload, "storage");
    if (storage == nullptr || !storage->is_string() || *storage != "source_record_v1") continue;
    const Json* source = jsonMember(*payload, "source");
    // A portable reference identifies its record by digest, so one that carries a path is refused
    // outright.
    if (source == nullptr || !source->is_object() || source->contains("path")) return bad;
    const std::optional<std::int64_t> offset = strictInteger(jsonMember(*source, "offset"));
    const std::optional<std::int64_t> length = strictInteger(jsonMember(*source, "length"));
    const Json* digest = jsonMember(*source, "sha256");
    // The offset must be 0, and validateSnapshot later requires the length to equal the record's
    // own, so a reference always covers a whole record and never a slice. The null and type checks
    // inside digestOf are what permit the dereference of digest below.
    if (!offset || *offset != 0 || !length || *length < 1 || *length > kMaximumRecordBytes ||
        !digestOf(digest)) {
      return bad;
    }
    found.emplace_back(digest->get<std::string>(), *length);
  }
  return found;
}

// Rebuilds the header in memory, then streams the messages through a digest and a line splitter
// without holding them all. On success it returns the digests the messages really refer to, which
// validateCarrier joins across snapshots. The external table must be complete before the call.
KnowledgeResult<std::set<std::string>> validateSnapshot(const Json& descriptor,
                                                        const SyncCarrierPartReader& reader,
                                                        const ExternalRecordTable& external) {
  const Json* snapshotID = jsonMember(descriptor, "snapshot_id");
  const std::optional<std::vector<std::int64_t>> headerParts =
      integerArray(jsonMember(descriptor, "header_part_indexes"));
  const std::optional<std::int64_t> headerBytes = strictInteger(jsonMember(descriptor, "header_bytes"));
  const std::optional<std::vector<std::int64_t>> messageParts =
      integerArray(jsonMember(descriptor, "message_part_indexes"));
  const Json* encoding = jsonMember(descriptor, "message_encoding");
  const std::optional<std::int64_t> messageCount = strictInteger(jsonMember(descriptor, "message_count"));
  const std::optional<std::int64_t> messageBytes = strictInteger(jsonMember(descriptor, "message_bytes"));
  const Json* streamDigest = jsonMember(descriptor, "message_stream_sha256");
  const Json* canonical = jsonMember(descriptor, "canonical_sha256");
  const Json* listed = jsonMember(descriptor, "external_record_sha256");
  std::set<std::string> listedDigests;
  // The listed digests must be well formed and distinct. They go into a set, so their order in the
  // descriptor does not matter when compared with what the messages use.
  bool listedValid = listed != nullptr && listed->is_array() && listed->size() <= 65536;
  if (listedValid) {
    for (const Json& digest : *listed) {
      if (!digestOf(&digest) || !listedDigests.insert(digest.get<std::string>()).second) {
        listedValid = false;
        break;
      }
    }
  }
  // Every optional and pointer is tested before the parts that use it, and the code below
  // dereferences them without further checks. The canonical digest must equal the stream digest,
  // so verifying the stream once covers both.
  if (snapshotID == nullptr || !snapshotID->is_string() || !headerParts || !headerBytes ||
      !digestOf(jsonMember(descriptor, "header_sha256")) || !messageParts || encoding == nullptr ||
      *encoding != "canonical-jsonl" || !messageCount || !messageBytes || !digestOf(streamDigest) ||
      canonical == nullptr || !canonical->is_string() || *canonical != *streamDigest ||
      !listedValid) {
    return invalidSyncCarrier("A snapshot contract is invalid");
  }
  const std::string& id = snapshotID->get_ref<const std::string&>();

  std::string header;
  // The reservation is capped, so a large declared length cannot by itself force a larger
  // allocation. claimSnapshots has already refused a length below 1.
  header.reserve(static_cast<std::size_t>(std::min(*headerBytes, kMaximumHeaderBytes)));
  for (std::int64_t index : *headerParts) {
    KnowledgeResult<std::shared_ptr<const CarrierChunk>> chunk = reader.readChunk(index, "session_header_chunk");
    if (!chunk) return chunk.error();
    const Json* chunkSnapshot = jsonMember(chunk.value()->content, "snapshot_id");
    const std::optional<std::int64_t> offset = strictInteger(jsonMember(chunk.value()->content, "offset"));
    const std::optional<std::string>& bytes = chunk.value()->bytes;
    // Each chunk must start exactly where the collected bytes end, which rules out gaps, overlaps
    // and reordering. With 100 bytes declared and 60 collected, the next chunk needs offset 60 and
    // at most 40 bytes. Since header never grows past headerBytes, the subtraction cannot go
    // negative.
    if (chunkSnapshot == nullptr || !chunkSnapshot->is_string() || *chunkSnapshot != id || !offset ||
        *offset != static_cast<std::int64_t>(header.size()) || !bytes ||
        static_cast<std::int64_t>(bytes->size()) > *headerBytes - static_cast<std::int64_t>(header.size())) {
      return invalidSyncCarrier("A snapshot header chunk is invalid");
    }
    header += *bytes;
  }
  // The length is compared as well because chunks can stop short of the declared size. Indexing
  // the descriptor directly is possible because digestOf has already found this member.
  if (static_cast<std::int64_t>(header.size()) != *headerBytes ||
      sha256(header) != descriptor["header_sha256"].get_ref<const std::string&>()) {
    return invalidSyncCarrier("A snapshot header is invalid");
  }
  KnowledgeResult<Json> headerDocument = parseLine(header);
  if (!headerDocument) return headerDocument.error();
  const Json* session = jsonMember(headerDocument.value(), "session");
  const Json* lineage = jsonMember(headerDocument.value(), "lineage");
  if (!headerDocument.value().is_object() || session == nullptr || !session->is_object() ||
      lineage == nullptr || !lineage->is_object()) {
    return invalidSyncCarrier("A snapshot header is invalid");
  }

  // Covers the raw bytes in chunk order, so where the stream is cut into chunks has no influence
  // on the result.
  Sha256Stream digest;
  std::int64_t seenBytes = 0;
  ChunkedLines lines;
  std::map<std::string, std::int64_t> seen;
  // Starting at -1 lets the first message carry ordinal 0. Ordinals must rise but may skip: 0, 1,
  // 5 passes and 0, 1, 1 fails.
  std::int64_t lastOrdinal = -1;
  std::int64_t count = 0;
  // Called by the line splitter for each line it hands over. It captures by reference, so the last
  // ordinal, the count and the seen references carry on from one chunk to the next. An empty line
  // is an error here, unlike in readMemory, where it is skipped.
  auto checkLine = [&](std::string_view line) -> KnowledgeStatus {
    if (line.empty() || static_cast<std::int64_t>(line.size()) > kMaximumLineBytes) {
      return invalidSyncCarrier("A canonical message is invalid");
    }
    KnowledgeResult<Json> message = parseLine(line);
    if (!message) return message.error();
    const std::optional<std::int64_t> ordinal =
        message.value().is_object() ? strictInteger(jsonMember(message.value(), "ordinal"))
                                    : std::nullopt;
    if (!ordinal || *ordinal <= lastOrdinal) {
      return invalidSyncCarrier("A canonical message is invalid");
    }
    lastOrdinal = *ordinal;
    KnowledgeResult<std::vector<std::pair<std::string, std::int64_t>>> references =
        portableReferences(message.value());
    if (!references) return references.error();
    for (const auto& [referenced, length] : references.value()) {
      // The reference must name a record that the manifest describes, with the same length. A
      // digest that matches but a length that differs is refused as a conflict.
      auto known = external.find(referenced);
      if (known == external.end() || known->second.first != length) {
        return KnowledgeError{codes::kInvalidSyncExternalReference,
                              "A snapshot external reference conflicts with its descriptor"};
      }
      // Keyed by digest, so a record used by many messages is counted once, matching the list,
      // which may name it only once.
      seen[referenced] = length;
    }
    if (++count > kCarrierMaximumMessages) {
      return KnowledgeError{codes::kSyncCarrierTooLarge, "A snapshot has too many messages"};
    }
    return {};
  };
  for (std::int64_t index : *messageParts) {
    KnowledgeResult<std::shared_ptr<const CarrierChunk>> chunk = reader.readChunk(index, "session_message_chunk");
    if (!chunk) return chunk.error();
    const Json* chunkSnapshot = jsonMember(chunk.value()->content, "snapshot_id");
    const std::optional<std::int64_t> offset = strictInteger(jsonMember(chunk.value()->content, "offset"));
    const std::optional<std::string>& bytes = chunk.value()->bytes;
    // The same contiguity rule as for the header, measured against seenBytes. An empty chunk is
    // refused too, so every part claimed for messages contributes bytes.
    if (chunkSnapshot == nullptr || !chunkSnapshot->is_string() || *chunkSnapshot != id || !offset ||
        *offset != seenBytes || !bytes || bytes->empty() ||
        static_cast<std::int64_t>(bytes->size()) > *messageBytes - seenBytes) {
      return invalidSyncCarrier("A snapshot message chunk is invalid");
    }
    // Room is never negative, because the check after feed returns as soon as the pending bytes
    // exceed the line limit. The cast to an unsigned type below depends on that.
    const std::int64_t room = kMaximumLineBytes - static_cast<std::int64_t>(lines.pendingBytes());
    // Stops an overlong line before its bytes are buffered. With 8388600 bytes pending, room is 8:
    // a newline at position 8 completes a line of exactly 8388608 bytes and passes, while one at
    // position 9 fails. If there is no newline, find returns npos, the largest value, which also
    // counts as too far.
    if (static_cast<std::int64_t>(bytes->size()) > room &&
        bytes->find('\n') > static_cast<std::size_t>(room)) {
      return KnowledgeError{codes::kSyncCarrierTooLarge, "A canonical message is too large"};
    }
    digest.update(*bytes);
    seenBytes += static_cast<std::int64_t>(bytes->size());
    // An error from checkLine comes back through feed and ends the validation at that message.
    if (KnowledgeStatus checked = lines.feed(*bytes, checkLine); !checked) return checked.error();
    // Catches the case the earlier test lets through: a newline near the start of the chunk
    // followed by a tail that is itself over the limit.
    if (static_cast<std::int64_t>(lines.pendingBytes()) > kMaximumLineBytes) {
      return KnowledgeError{codes::kSyncCarrierTooLarge, "A canonical message is too large"};
    }
  }
  std::set<std::string> seenDigests;
  for (const auto& [referenced, length] : seen) seenDigests.insert(referenced);
  // These can be judged only once the last chunk has been fed. The set comparison works both ways:
  // a digest listed but never used fails just like one used but not listed.
  if (!lines.complete() || seenBytes != *messageBytes || count != *messageCount ||
      digest.hexDigest() != streamDigest->get_ref<const std::string&>() ||
      seenDigests != listedDigests) {
    return KnowledgeError{codes::kInvalidSyncExternalReference,
                          "A snapshot stream or its external references failed verification"};
  }
  return seenDigests;
}

// Streams one record through a digest and, if a stager is given, hands it the same bytes on the
// way. With a null stager it only verifies.
KnowledgeStatus validateExternalRecord(const Json& descriptor, const SyncCarrierPartReader& reader,
                                       ExternalRecordStager* stager) {
  const Json* sha = jsonMember(descriptor, "sha256");
  const std::optional<std::int64_t> length = strictInteger(jsonMember(descriptor, "length"));
  const std::optional<std::vector<std::int64_t>> parts =
      integerArray(jsonMember(descriptor, "part_indexes"));
  if (sha == nullptr || !sha->is_string() || !length || !parts) {
    return invalidSyncCarrier("An external descriptor is invalid");
  }
  // Begins only after the descriptor's fields have been checked, so a malformed descriptor never
  // reaches the stager.
  if (stager != nullptr) stager->beginRecord(descriptor);
  Sha256Stream digest;
  std::int64_t seen = 0;
  for (std::int64_t index : *parts) {
    KnowledgeResult<std::shared_ptr<const CarrierChunk>> chunk =
        reader.readChunk(index, "external_record_chunk");
    if (!chunk) return chunk.error();
    const Json* chunkSha = jsonMember(chunk.value()->content, "sha256");
    const std::optional<std::int64_t> offset = strictInteger(jsonMember(chunk.value()->content, "offset"));
    const std::optional<std::string>& bytes = chunk.value()->bytes;
    // Each chunk must name this record's digest, continue at the current offset, hold at least one
    // byte and stay within the declared length.
    if (chunkSha == nullptr || !chunkSha->is_string() || *chunkSha != *sha || !offset ||
        *offset != seen || !bytes || bytes->empty() ||
        static_cast<std::int64_t>(bytes->size()) > *length - seen) {
      return invalidSyncCarrier("An external chunk is invalid");
    }
    digest.update(*bytes);
    seen += static_cast<std::int64_t>(bytes->size());
    // The bytes go out before the digest of the whole record is known. Until endRecord is called,
    // the stager holds unverified data.
    if (stager != nullptr) stager->writeChunk(*bytes);
  }
  if (seen != *length || digest.hexDigest() != sha->get_ref<const std::string&>()) {
    return KnowledgeError{codes::kSyncBlobDigestMismatch, "An external record is not authentic"};
  }
  // Reached only when length and digest both match. Every error return above skips it, so a record
  // that was begun but not ended did not pass.
  if (stager != nullptr) stager->endRecord();
  return {};
}

// Joins the memory chunks, verifies the whole stream, then splits it into JSON objects. Nothing is
// parsed until the digest matches. The fields of each entry are left to validMemoryEntry, which
// validateCarrier runs on the result.
KnowledgeResult<std::vector<Json>> readMemory(const Json& descriptor,
                                              const SyncCarrierPartReader& reader) {
  const Json* encoding = jsonMember(descriptor, "encoding");
  const std::optional<std::int64_t> entryCount = strictInteger(jsonMember(descriptor, "entry_count"));
  const std::optional<std::int64_t> bytes = strictInteger(jsonMember(descriptor, "bytes"));
  const Json* sha = jsonMember(descriptor, "sha256");
  const std::optional<std::vector<std::int64_t>> parts =
      integerArray(jsonMember(descriptor, "part_indexes"));
  if (encoding == nullptr || *encoding != "canonical-jsonl" || !entryCount ||
      *entryCount > kMaximumMemoryEntries || !bytes || *bytes > kMaximumMemoryBytes ||
      !digestOf(sha) || !parts) {
    return invalidSyncCarrier("The memory descriptor is invalid");
  }
  std::string stream;
  // The upper bound was checked just above. A negative count would turn into a huge size in this
  // cast; validateCarrier has refused it earlier, when adding up the logical bytes.
  stream.reserve(static_cast<std::size_t>(*bytes));
  for (std::int64_t index : *parts) {
    KnowledgeResult<std::shared_ptr<const CarrierChunk>> part = reader.readChunk(index, "memory_chunk");
    if (!part) return part.error();
    const std::optional<std::int64_t> offset = strictInteger(jsonMember(part.value()->content, "offset"));
    const std::optional<std::string>& chunk = part.value()->bytes;
    // Offsets must follow on from the bytes joined so far, and the rest of the declared size
    // limits the chunk. Memory chunks carry no owner field to compare, so ownership rests on the
    // earlier claim.
    if (!offset || *offset != static_cast<std::int64_t>(stream.size()) || !chunk ||
        static_cast<std::int64_t>(chunk->size()) > *bytes - static_cast<std::int64_t>(stream.size())) {
      return invalidSyncCarrier("A memory chunk is invalid");
    }
    stream += *chunk;
  }
  if (static_cast<std::int64_t>(stream.size()) != *bytes ||
      sha256(stream) != sha->get_ref<const std::string&>()) {
    return KnowledgeError{codes::kSyncDigestMismatch,
                          "The memory stream failed integrity verification"};
  }
  std::vector<Json> entries;
  std::size_t start = 0;
  while (start < stream.size()) {
    std::size_t end = stream.find('\n', start);
    // The last line need not end in a newline. For a six-byte stream of two empty objects with two
    // newlines between them, the ends found are 2, 3 and 6: the middle line is blank and skipped,
    // two entries result, and start becomes 7, which ends the loop.
    if (end == std::string::npos) end = stream.size();
    const std::string_view line(stream.data() + start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    KnowledgeResult<Json> entry = parseLine(line);
    if (!entry) return entry.error();
    if (!entry.value().is_object()) {
      return KnowledgeError{codes::kInvalidMemorySync, "The memory stream contains invalid JSON"};
    }
    entries.push_back(std::move(entry).value());
  }
  // Blank lines do not count towards the declared number. A negative declared count can never
  // match and fails here.
  if (static_cast<std::int64_t>(entries.size()) != *entryCount) {
    return KnowledgeError{codes::kInvalidMemorySync, "The memory entry count is inconsistent"};
  }
  return entries;
}

// The external record descriptors, each checked and its parts claimed, entered in
// `external`: their total length.
KnowledgeResult<std::int64_t> claimExternalRecords(const Json& records, PartClaims& claims,
                                                   ExternalRecordTable& external) {
  std::int64_t externalTotal = 0;
  for (const Json& record : records) {
    const Json* sha = jsonMember(record, "sha256");
    const std::optional<std::int64_t> length = strictInteger(jsonMember(record, "length"));
    // The test order matters: digestOf must hold before sha is dereferenced to look for a
    // duplicate, and length must exist before its range is tested.
    if (!keysExactly(record, {"sha256", "length", "part_indexes"}) || !digestOf(sha) ||
        external.contains(sha->get<std::string>()) || !length || *length < 1 ||
        *length > kMaximumRecordBytes) {
      return invalidSyncCarrier("An external record descriptor is invalid");
    }
    // The sum is checked before the parts are claimed, so an oversized carrier is turned away with
    // the aggregate error.
    if (!addWithin(externalTotal, *length, kCarrierMaximumLogicalBytes)) return aggregate();
    const std::string digest = sha->get<std::string>();
    if (auto claimed = claims.claim(jsonMember(record, "part_indexes"), "external_record_chunk",
                                   "external:" + digest);
        !claimed) {
      return claimed.error();
    }
    // Stores the length beside the descriptor; validateSnapshot compares references with that
    // length.
    external.emplace(digest, std::make_pair(*length, record));
  }
  return externalTotal;
}

// The snapshot descriptors by id, each checked and its parts claimed, with the totals
// of their header and message bytes.
struct ClaimedSnapshots {
  // Holds copies of the descriptors, keyed by snapshot_id, so that checkChanges can find the one
  // an upsert names.
  std::map<std::string, Json> byID;
  // Both totals are later added to memory and external bytes, because totals that fit alone may
  // not fit together.
  std::int64_t headerBytes = 0;
  std::int64_t messageBytes = 0;
};

KnowledgeResult<ClaimedSnapshots> claimSnapshots(const Json& list, PartClaims& claims) {
  ClaimedSnapshots found;
  std::map<std::string, Json>& snapshots = found.byID;
  std::int64_t messageCountTotal = 0;
  for (const Json& snapshot : list) {
    const Json* id = jsonMember(snapshot, "snapshot_id");
    const std::optional<std::int64_t> headerBytes = strictInteger(jsonMember(snapshot, "header_bytes"));
    const std::optional<std::int64_t> messageBytes = strictInteger(jsonMember(snapshot, "message_bytes"));
    const std::optional<std::int64_t> messageCount = strictInteger(jsonMember(snapshot, "message_count"));
    // A snapshot id has to be a digest and may appear once. No lower bound is set here for message
    // bytes or message count: zero is allowed, and negative values are refused by addWithin right
    // below, with the aggregate error.
    if (!keysExactly(snapshot, {"snapshot_id", "source_key", "header_part_indexes", "header_bytes",
                                "header_sha256", "message_part_indexes", "message_encoding",
                                "message_count", "message_bytes", "message_stream_sha256",
                                "canonical_sha256", "external_record_sha256"}) ||
        !digestOf(id) || snapshots.contains(id->get<std::string>()) ||
        !digestOf(jsonMember(snapshot, "source_key")) || !headerBytes || *headerBytes < 1 ||
        *headerBytes > kMaximumHeaderBytes || !messageBytes || !messageCount ||
        *messageCount > kMaximumSnapshotMessages) {
      return invalidSyncCarrier("A snapshot descriptor is invalid");
    }
    if (!addWithin(found.headerBytes, *headerBytes, kMaximumHeaderTotal) ||
        !addWithin(found.messageBytes, *messageBytes, kCarrierMaximumLogicalBytes) ||
        !addWithin(messageCountTotal, *messageCount, kCarrierMaximumMessages)) {
      return aggregate();
    }
    const std::string snapshotID = id->get<std::string>();
    // Header and message parts are claimed under separate kinds, so a header chunk cannot be
    // listed as a message chunk or the other way round.
    if (auto claimed = claims.claim(jsonMember(snapshot, "header_part_indexes"),
                                   "session_header_chunk", "header:" + snapshotID);
        !claimed) {
      return claimed.error();
    }
    if (auto claimed = claims.claim(jsonMember(snapshot, "message_part_indexes"),
                                   "session_message_chunk", "messages:" + snapshotID);
        !claimed) {
      return claimed.error();
    }
    snapshots.emplace(snapshotID, snapshot);
  }
  return found;
}

// The changes, numbered on from `base`: each an upsert of a listed snapshot of the same
// source key (entered in `referenced`) or a delete.
KnowledgeStatus checkChanges(const Json& changes, std::int64_t base,
                             const std::map<std::string, Json>& snapshots,
                             std::set<std::string>& referenced) {
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const Json& change = changes[i];
    const std::optional<std::int64_t> revision = strictInteger(jsonMember(change, "revision"));
    const Json* operation = jsonMember(change, "operation");
    const Json* sourceKey = jsonMember(change, "source_key");
    // Revisions must run without gaps or repeats. With base 10, three changes must carry 11, 12
    // and 13 in that order. validateCarrier has already matched the number of changes to the
    // revision range, so the last one equals high_watermark.
    if (!revision || *revision != base + static_cast<std::int64_t>(i) + 1 || operation == nullptr ||
        !operation->is_string() || !digestOf(sourceKey) ||
        !textOf(jsonMember(change, "session_id"), 0, kMaximumSessionID)) {
      return invalidSyncCarrier("A carrier change is invalid");
    }
    // The exact key set is tested per operation because the two differ by snapshot_id: an upsert
    // needs it and a delete must not have it.
    if (*operation == "upsert") {
      if (!keysExactly(change, {"revision", "operation", "session_id", "source_key", "snapshot_id"})) {
        return invalidSyncCarrier("An upsert change has extra fields");
      }
      const Json* snapshotID = jsonMember(change, "snapshot_id");
      // A malformed or unknown id both end up as end(), so one test handles them. The snapshot
      // must also share the change's source key, or an upsert could attach another source's
      // content.
      auto named = digestOf(snapshotID) ? snapshots.find(snapshotID->get<std::string>()) : snapshots.end();
      if (named == snapshots.end() || named->second["source_key"] != *sourceKey) {
        return invalidSyncCarrier("An upsert snapshot is invalid");
      }
      // A set, so several changes may name the same snapshot and it still counts once.
      referenced.insert(named->first);
    } else if (*operation == "delete") {
      if (!keysExactly(change, {"revision", "operation", "session_id", "source_key"})) {
        return invalidSyncCarrier("A delete cannot reference a snapshot");
      }
    } else {
      return invalidSyncCarrier("A carrier change operation is unsupported");
    }
  }
  return {};
}

// Runs every check on the manifest and its parts and returns the memory entries with the external
// descriptors. The stager may be null. Memory is verified after the external records have been
// staged, so a record the stager saw end does not mean the carrier as a whole passed; only the
// returned value does.
KnowledgeResult<ValidatedSyncCarrier> validateCarrier(const Json& manifest,
                                                      const SyncCarrierPartReader& reader,
                                                      ExternalRecordStager* stager) {
  const KnowledgeError contract = invalidSyncCarrier("The carrier contract is invalid");
  // Must come first: the direct lookups by key further down need every one of these members to
  // exist.
  if (!keysExactly(manifest, {"schema", "carrier_id", "source_device_id", "base_revision",
                              "high_watermark", "source_high_watermark", "history_semantics",
                              "created_at", "changes", "snapshots", "memory", "external_records",
                              "parts"})) {
    return contract;
  }
  const std::optional<std::int64_t> base = strictInteger(jsonMember(manifest, "base_revision"));
  const std::optional<std::int64_t> high = strictInteger(jsonMember(manifest, "high_watermark"));
  const std::optional<std::int64_t> sourceHigh =
      strictInteger(jsonMember(manifest, "source_high_watermark"));
  if (manifest["schema"] != std::string(kCarrierSchema) ||
      manifest["history_semantics"] != std::string(kCarrierHistorySemantics) ||
      !textOf(jsonMember(manifest, "carrier_id"), 1, 256) ||
      !textOf(jsonMember(manifest, "source_device_id"), 1, 256) || !base || !high || !sourceHigh ||
      *base > *high || *high > *sourceHigh || !objectArrayWithin(jsonMember(manifest, "changes"), 1000) ||
      !objectArrayWithin(jsonMember(manifest, "snapshots"), 1000) ||
      !objectArrayWithin(jsonMember(manifest, "external_records"), 4096) ||
      !manifest["memory"].is_object()) {
    return contract;
  }
  const Json& changes = manifest["changes"];
  // Ties the manifest to the carrier the reader serves and the revision range to the changes. With
  // base 10 and high 13 there must be exactly three changes. With none, high equals base, and any
  // snapshot would then be refused below as unused.
  if (manifest["carrier_id"] != reader.carrierID() ||
      *high - *base != static_cast<std::int64_t>(changes.size())) {
    return invalidSyncCarrier("The carrier revision range is inconsistent");
  }

  std::int64_t ciphertext = 0;
  // Adds up the declared sealed sizes before any part is read, so an oversized carrier is refused
  // without opening its chunks.
  for (const auto& [index, descriptor] : reader.descriptors()) {
    const std::optional<std::int64_t> bytes = strictInteger(jsonMember(descriptor, "ciphertext_bytes"));
    if (!bytes) return invalidSyncCarrier("A part ciphertext length is invalid");
    if (!addWithin(ciphertext, *bytes, kCarrierMaximumSealedBytes)) return aggregate();
  }

  // Lives through the memory, external and snapshot claims, then answers whether every part found
  // an owner.
  PartClaims claims(reader);
  const Json& memory = manifest["memory"];
  if (!keysExactly(memory, {"encoding", "entry_count", "bytes", "sha256", "part_indexes"})) {
    return invalidSyncCarrier("The memory descriptor is invalid");
  }
  if (auto claimed = claims.claim(jsonMember(memory, "part_indexes"), "memory_chunk", "memory");
      !claimed) {
    return claimed.error();
  }

  ExternalRecordTable external;
  KnowledgeResult<std::int64_t> externalTotal =
      claimExternalRecords(manifest["external_records"], claims, external);
  if (!externalTotal) return externalTotal.error();

  KnowledgeResult<ClaimedSnapshots> described = claimSnapshots(manifest["snapshots"], claims);
  if (!described) return described.error();
  const std::map<std::string, Json>& snapshots = described.value().byID;

  const std::optional<std::int64_t> memoryBytes = strictInteger(jsonMember(memory, "bytes"));
  if (!memoryBytes) return invalidSyncCarrier("The memory byte count is invalid");
  // Each figure may fit the limit alone while the sum does not: two totals of 60 percent of it
  // pass separately and fail here. This also rejects a negative memory size before readMemory
  // reserves space for it.
  std::int64_t logical = 0;
  if (!addWithin(logical, *memoryBytes, kCarrierMaximumLogicalBytes) ||
      !addWithin(logical, described.value().headerBytes, kCarrierMaximumLogicalBytes) ||
      !addWithin(logical, described.value().messageBytes, kCarrierMaximumLogicalBytes) ||
      !addWithin(logical, externalTotal.value(), kCarrierMaximumLogicalBytes)) {
    return aggregate();
  }

  std::set<std::string> referenced;
  if (KnowledgeStatus checked = checkChanges(changes, *base, snapshots, referenced); !checked) {
    return checked.error();
  }
  // Comparing sizes is enough, since referenced holds only ids found in snapshots: equal sizes
  // mean that each snapshot is named by at least one change.
  if (referenced.size() != snapshots.size() || !claims.coversEveryPart()) {
    return invalidSyncCarrier("The carrier contains unused semantic data");
  }

  std::set<std::string> union_;
  for (const Json& snapshot : manifest["snapshots"]) {
    KnowledgeResult<std::set<std::string>> digests = validateSnapshot(snapshot, reader, external);
    if (!digests) return digests.error();
    union_.insert(digests.value().begin(), digests.value().end());
  }
  std::set<std::string> listed;
  for (const auto& [digest, entry] : external) listed.insert(digest);
  // validateSnapshot has already refused references to undescribed records, so what this adds is
  // the reverse: a described record that no snapshot uses. It runs before staging, so such a
  // record is never written out.
  if (union_ != listed) {
    return KnowledgeError{codes::kInvalidSyncExternalReference,
                          "External record descriptors do not exactly match snapshot references"};
  }
  for (const Json& record : manifest["external_records"]) {
    if (KnowledgeStatus checked = validateExternalRecord(record, reader, stager); !checked) {
      return checked.error();
    }
  }
  KnowledgeResult<std::vector<Json>> entries = readMemory(memory, reader);
  if (!entries) return entries.error();
  for (const Json& entry : entries.value()) {
    if (!validMemoryEntry(entry)) {
      return KnowledgeError{codes::kInvalidMemorySync, "The carrier memory stream is malformed"};
    }
  }
  return ValidatedSyncCarrier{std::move(entries).value(), manifest["external_records"]};
}

// Requires the directory to hold exactly the manifest and the named part files, with nothing
// missing and nothing extra. Descriptors that are not an array count as no parts.
KnowledgeStatus validateFiles(const CarrierDirectoryHandle& directory, const Json& descriptors) {
  std::set<std::string> names{std::string(kCarrierManifestName)};
  std::size_t count = 0;
  if (descriptors.is_array()) {
    count = descriptors.size();
    for (const Json& descriptor : descriptors) {
      const Json* name = descriptor.is_object() ? jsonMember(descriptor, "name") : nullptr;
      if (name != nullptr && name->is_string()) names.insert(name->get<std::string>());
    }
  }
  // One size test covers several faults. Three parts plus the manifest must give four names; a
  // repeated name, a missing or non-string name, or a part named like the manifest each leave the
  // set smaller.
  if (names.size() != count + 1) return invalidSyncCarrier("Carrier part names are not unique");
  // The extra one is for the manifest file itself.
  KnowledgeResult<std::set<std::string>> members = directory.members(kCarrierMaximumParts + 1);
  if (!members) return members.error();
  if (members.value() != names) {
    return invalidSyncCarrier("Carrier files do not match the manifest");
  }
  return {};
}

// Returns nullopt when the file system cannot be queried, which the caller reports differently
// from a disk that is full.
std::optional<std::uint64_t> availableStorageBytes(const std::string& directory) {
  struct statvfs status {};
  if (::statvfs(directory.c_str(), &status) != 0) return std::nullopt;
  // f_bavail counts the blocks open to unprivileged processes, and its unit is f_frsize, not
  // f_bsize.
  const std::uint64_t blocks = status.f_bavail;
  const std::uint64_t size = status.f_frsize;
  // A figure past 64 bits is no figure at all: it counts as no room.
  if (size != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / size) return 0;
  return blocks * size;
}

// Adds up the declared record lengths and asks whether the store can take them with the reserve
// left over. Descriptors that are not an array need no space of their own, but the reserve must
// still be free.
KnowledgeStatus validateExternalDiskCapacity(
    const Json& descriptors, const std::string& storeDirectory,
    const std::function<std::optional<std::uint64_t>(const std::string&)>& availableBytes) {
  std::int64_t total = 0;
  if (descriptors.is_array()) {
    for (const Json& descriptor : descriptors) {
      const std::optional<std::int64_t> length =
          descriptor.is_object() ? strictInteger(jsonMember(descriptor, "length")) : std::nullopt;
      if (!length) return invalidSyncCarrier("An external length is invalid");
      if (!addWithin(total, *length, kCarrierMaximumLogicalBytes)) return aggregate();
    }
  }
  // An empty function falls back to the real file system query; a supplied one replaces it
  // completely, including its nullopt for failure.
  const std::optional<std::uint64_t> free =
      availableBytes ? availableBytes(storeDirectory) : availableStorageBytes(storeDirectory);
  if (!free) {
    return KnowledgeError{codes::kSyncDiskCheckFailed, "Could not inspect sync storage capacity"};
  }
  // The first comparison keeps the unsigned subtraction in the second from wrapping round to a
  // huge number. With 20000000 bytes free, 3222784 remain after the reserve: a total of 3222784
  // passes and one byte more fails.
  if (*free < static_cast<std::uint64_t>(kDiskReserve) ||
      *free - static_cast<std::uint64_t>(kDiskReserve) < static_cast<std::uint64_t>(total)) {
    return KnowledgeError{codes::kSyncInsufficientSpace,
                          "Sync storage has insufficient free space"};
  }
  return {};
}

}  // namespace orvanel::knowledge::SyncCarrier
