// Preparing and applying a carrier import.
#include "knowledge/sync/sync_carrier_import.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "base/json_members.h"
#include "base/json_reader.h"
#include "base/sha256.h"
#include "knowledge/model/shared_errors.h"
#include "knowledge/sources/source_record_store.h"
#include "knowledge/store/canonical_messages.h"
#include "knowledge/store/legacy_metadata_store.h"
#include "knowledge/sync/chunked_lines.h"
#include "knowledge/sync/imported_session_rows.h"
#include "knowledge/sync/legacy_metadata_sync.h"
#include "knowledge/sync/sync_carrier_records.h"
#include "knowledge/sync/sync_carrier_validation.h"
#include "knowledge/sync/sync_crypto.h"
#include "knowledge/sync/sync_payload_import.h"

namespace orvanel::knowledge::SyncCarrier {
namespace {

// Upper limit on the parsed messages held before a write. A batch also ends with each part, so
// many batches are smaller.
constexpr std::size_t kInstallBatch = 64;
// 64 MiB. installCarrierSnapshot refuses a larger declared header before readSnapshotHeader
// reserves memory for it, so the manifest cannot ask for an unbounded allocation.
constexpr std::int64_t kMaximumSnapshotHeaderBytes = 67108864;

// Gives nullptr for anything that is not an object, so callers can look up members of unchecked
// JSON and leave the refusal to one combined condition.
const Json* memberOf(const Json& object, std::string_view key) {
  return object.is_object() ? jsonMember(object, key) : nullptr;
}

bool nonEmptyText(const Json* value) {
  return value != nullptr && value->is_string() && !value->get_ref<const std::string&>().empty();
}

// Checks the length only, not that the characters are hex. A 64-character text that is no real
// digest passes here and then fails the comparison with the computed one.
bool digestText64(const Json* value) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>().size() == 64;
}

KnowledgeError baseMismatch(std::int64_t base, std::int64_t cursor) {
  return {codes::kSyncBaseMismatch, "Sync carrier starts at revision " + std::to_string(base) +
                                        ", but this peer is at revision " + std::to_string(cursor)};
}

// A peer with no cursor row counts as being at revision 0, so the first carrier taken from a
// device has to start at base 0.
KnowledgeResult<std::int64_t> peerCursor(SQLiteDatabase& database, const std::string& device) {
  KnowledgeResult<std::vector<SQLiteRow>> rows = database.query(
      "SELECT last_revision FROM sync_cursors WHERE peer_device_id=?", {SQLiteValue::text(device)});
  if (!rows) return rows.error();
  return rows.value().empty() ? std::int64_t{0} : rows.value().front().int64("last_revision");
}

// Turns the parser's own error text into a kKnowledgeFailed error, so malformed JSON is reported
// under a different code than a document of the wrong shape, which callers refuse as an invalid
// carrier.
KnowledgeResult<Json> parsedDocument(std::string_view text) {
  Result<Json> parsed = parseJsonDocument(text);
  if (!parsed) return KnowledgeError{codes::kKnowledgeFailed, parsed.error()};
  return std::move(parsed).value();
}

// The snapshot's session header, read from its parts and checked against its size and
// digest: an object holding a "session" object and a "lineage" object.
KnowledgeResult<Json> readSnapshotHeader(const SyncCarrierPartReader& reader, const std::string& id,
                                         const std::vector<std::int64_t>& headerParts,
                                         std::int64_t headerBytes, const Json& headerDigest) {
  std::string header;
  // The caller has already limited headerBytes to the range 0 to kMaximumSnapshotHeaderBytes. A
  // negative value would become a huge size in this cast.
  header.reserve(static_cast<std::size_t>(headerBytes));
  for (std::int64_t index : headerParts) {
    KnowledgeResult<std::shared_ptr<const CarrierChunk>> chunk = reader.readChunk(index, "session_header_chunk");
    if (!chunk) return chunk.error();
    const Json* chunkID = memberOf(chunk.value()->content, "snapshot_id");
    const std::optional<std::int64_t> offset =
        jsonTruncatedInteger(memberOf(chunk.value()->content, "offset"));
    const std::optional<std::string>& bytes = chunk.value()->bytes;
    // Each chunk must name this snapshot and start where the header so far ends, so a reordered,
    // repeated or foreign part is refused. The size is compared with the room left, which cannot
    // go negative: with headerBytes 10 and 6 bytes read, a chunk of 4 fits and one of 5 is
    // refused.
    if (chunkID == nullptr || *chunkID != id || !offset ||
        *offset != static_cast<std::int64_t>(header.size()) || !bytes ||
        static_cast<std::int64_t>(bytes->size()) > headerBytes - static_cast<std::int64_t>(header.size())) {
      return invalidSyncCarrier("A session header chunk is invalid");
    }
    header += *bytes;
  }
  const KnowledgeError invalidHeader = invalidSyncCarrier("A session header part is invalid");
  // The loop only stops a header from growing too long. This catches one that is too short, for
  // example when the part list ends early or is empty, and then compares the content before any of
  // it is parsed.
  if (static_cast<std::int64_t>(header.size()) != headerBytes ||
      sha256(header) != headerDigest.get_ref<const std::string&>()) {
    return invalidHeader;
  }
  KnowledgeResult<Json> document = parsedDocument(header);
  if (!document) return document;
  const Json* session = memberOf(document.value(), "session");
  const Json* lineage = memberOf(document.value(), "lineage");
  // The caller dereferences both members without a null check, so this guarantee has to stay.
  if (session == nullptr || !session->is_object() || lineage == nullptr || !lineage->is_object()) {
    return invalidHeader;
  }
  return document;
}

// What streaming a snapshot's messages found, for the check against the snapshot.
struct StreamedMessages {
  std::int64_t bytes = 0;
  std::int64_t count = 0;
  // Block objects counted after localization. The total becomes the session's block_count and is
  // not compared with any figure in the snapshot.
  std::int64_t blocks = 0;
  std::string digest;     // of every byte streamed, in hex
  bool complete = false;  // the stream ended with a whole line
};

// Streams a snapshot's messages part by part into the session `key`, in batches,
// checking each part and each message as it goes.
KnowledgeResult<StreamedMessages> installMessages(
    SQLiteDatabase& database, const SyncCarrierPartReader& reader, const std::string& id,
    const std::string& key, const std::vector<std::int64_t>& messageParts,
    std::int64_t messageBytes, const std::map<std::string, std::string>& localSourcePaths) {
  CanonicalMessages messages(database);
  Sha256Stream digest;
  std::int64_t seenBytes = 0;
  std::int64_t count = 0;
  std::int64_t blocks = 0;
  // Starts below zero so that ordinal 0 is accepted for the first message.
  std::int64_t previous = -1;
  ChunkedLines lines;
  std::vector<Json> batch;
  // Runs for each line that the feed call below hands over. It keeps its state in the enclosing
  // locals, so ordinals and counts run on across part boundaries, and an error from it ends the
  // import of the snapshot.
  auto install = [&](std::string_view line) -> KnowledgeStatus {
    if (line.empty()) return invalidSyncCarrier("A canonical message is invalid");
    KnowledgeResult<Json> message = parsedDocument(line);
    if (!message) return message.error();
    if (!message.value().is_object()) return invalidSyncCarrier("A canonical message is invalid");
    const std::optional<std::int64_t> ordinal =
        jsonTruncatedInteger(memberOf(message.value(), "ordinal"));
    // Ordinals must rise but may leave gaps: 0, 2, 5 passes, while 0, 2, 2 fails at the third
    // message. A missing ordinal is refused with the same error.
    if (!ordinal || *ordinal <= previous) {
      return invalidSyncCarrier("Session ordinals are not increasing");
    }
    previous = *ordinal;
    // Rewrites the message with the local source paths. This happens after the raw bytes have been
    // hashed, so the stream digest stays that of the sender's bytes and does not depend on this
    // machine.
    KnowledgeResult<Json> local =
        SourceRecordStore::localize(std::move(message).value(), localSourcePaths);
    if (!local) return local.error();
    const Json* localBlocks = memberOf(local.value(), "blocks");
    // An array counts only when all its members are objects. One stray value makes the message add
    // 0 blocks, though the message itself is still inserted. An empty array also adds 0.
    if (localBlocks != nullptr && localBlocks->is_array() &&
        std::all_of(localBlocks->begin(), localBlocks->end(),
                    [](const Json& block) { return block.is_object(); })) {
      blocks += static_cast<std::int64_t>(localBlocks->size());
    }
    batch.push_back(std::move(local).value());
    ++count;
    if (batch.size() == kInstallBatch) {
      if (KnowledgeStatus written = messages.insertCanonicalMessages(batch, key); !written) {
        return written;
      }
      batch.clear();
    }
    return {};
  };
  for (std::int64_t index : messageParts) {
    KnowledgeResult<std::shared_ptr<const CarrierChunk>> chunk = reader.readChunk(index, "session_message_chunk");
    if (!chunk) return chunk.error();
    const Json* chunkID = memberOf(chunk.value()->content, "snapshot_id");
    const std::optional<std::int64_t> offset =
        jsonTruncatedInteger(memberOf(chunk.value()->content, "offset"));
    const std::optional<std::string>& bytes = chunk.value()->bytes;
    // Same rule as for header chunks, with seenBytes as the position, except that an empty chunk
    // is refused here. With messageBytes 150 and 100 bytes seen, the next chunk must have offset
    // 100 and hold 1 to 50 bytes.
    if (chunkID == nullptr || *chunkID != id || !offset || *offset != seenBytes || !bytes ||
        bytes->empty() || static_cast<std::int64_t>(bytes->size()) > messageBytes - seenBytes) {
      return invalidSyncCarrier("A session message chunk is invalid");
    }
    // The digest takes in the whole chunk before it is split into lines, so line breaks and a line
    // cut by a part boundary are covered too.
    digest.update(*bytes);
    seenBytes += static_cast<std::int64_t>(bytes->size());
    if (KnowledgeStatus installed = lines.feed(*bytes, install); !installed) return installed.error();
    // Writes what the last full batch left over, so no parsed message waits in memory while the
    // next part is read. A part with 150 complete messages is written as 64, 64 and 22.
    if (!batch.empty()) {
      if (KnowledgeStatus written = messages.insertCanonicalMessages(batch, key); !written) {
        return written.error();
      }
      batch.clear();
    }
  }
  // Totals and digest are only reported here. The caller compares them with the snapshot, and by
  // then the messages are already in the database.
  return StreamedMessages{seenBytes, count, blocks, digest.hexDigest(), lines.complete()};
}

// Makes the local copy of one peer session equal to the snapshot, streaming its messages
// part by part and checking the stream again as it goes.
KnowledgeStatus installCarrierSnapshot(SQLiteDatabase& database, const std::string& sourceDevice,
                                       const std::string& sourceKey, const Json& snapshot,
                                       const SyncCarrierPartReader& reader,
                                       const std::map<std::string, std::string>& localSourcePaths) {
  const Json* snapshotID = memberOf(snapshot, "snapshot_id");
  const std::optional<std::vector<std::int64_t>> headerParts =
      integerArray(memberOf(snapshot, "header_part_indexes"));
  const std::optional<std::int64_t> headerBytes =
      jsonTruncatedInteger(memberOf(snapshot, "header_bytes"));
  const Json* headerDigest = memberOf(snapshot, "header_sha256");
  const std::optional<std::vector<std::int64_t>> messageParts =
      integerArray(memberOf(snapshot, "message_part_indexes"));
  const std::optional<std::int64_t> messageCount =
      jsonTruncatedInteger(memberOf(snapshot, "message_count"));
  const Json* canonical = memberOf(snapshot, "canonical_sha256");
  const Json* encoding = memberOf(snapshot, "message_encoding");
  const std::optional<std::int64_t> messageBytes =
      jsonTruncatedInteger(memberOf(snapshot, "message_bytes"));
  const Json* streamDigest = memberOf(snapshot, "message_stream_sha256");
  const Json* records = memberOf(snapshot, "external_record_sha256");
  const KnowledgeError invalidSnapshot = invalidSyncCarrier("A session snapshot is invalid");
  // The optionals and pointers are tested before they are dereferenced, so the order of the
  // conditions matters. All of this runs before the old session is deleted, so a malformed
  // snapshot changes nothing.
  if (snapshotID == nullptr || !snapshotID->is_string() || !headerParts || !headerBytes ||
      *headerBytes < 0 || *headerBytes > kMaximumSnapshotHeaderBytes || !digestText64(headerDigest) ||
      !messageParts || !messageCount || *messageCount < 0 || !digestText64(canonical) ||
      encoding == nullptr || *encoding != "canonical-jsonl" || !messageBytes || *messageBytes < 0 ||
      !digestText64(streamDigest) || records == nullptr || !records->is_array() ||
      !std::all_of(records->begin(), records->end(), [](const Json& d) { return d.is_string(); })) {
    return invalidSnapshot;
  }
  // Every external record the snapshot lists must already have a local path, looked up by its
  // digest. Checking now avoids finding a missing record halfway through the messages.
  for (const Json& digest : *records) {
    if (!localSourcePaths.contains(digest.get<std::string>())) return invalidSnapshot;
  }
  const std::string& id = snapshotID->get_ref<const std::string&>();

  // The header is read and verified before the deletion below, so a bad header part leaves the
  // existing local session in place.
  KnowledgeResult<Json> document =
      readSnapshotHeader(reader, id, *headerParts, *headerBytes, *headerDigest);
  if (!document) return document.error();
  const Json& session = *memberOf(document.value(), "session");
  const Json& lineage = *memberOf(document.value(), "lineage");

  // The old copy goes first because the new rows describe the same device and source key. From
  // here on an error return undoes nothing itself, so keeping the old session after a failure
  // depends on the caller's transaction.
  if (KnowledgeResult<std::int64_t> removed = deleteImportedSession(database, sourceDevice, sourceKey);
      !removed) {
    return removed.error();
  }
  const std::string key = importedSessionKey(sourceDevice, sourceKey);
  // The session rows go in before the messages, which are inserted under the same key. The final
  // message and block counts are set by the UPDATE at the end, once the stream has been counted.
  if (KnowledgeStatus inserted = insertImportedSessionRows(database, key, sourceDevice, sourceKey,
                                                           session, lineage, {});
      !inserted) {
    return inserted;
  }

  KnowledgeResult<StreamedMessages> streamed =
      installMessages(database, reader, id, key, *messageParts, *messageBytes, localSourcePaths);
  if (!streamed) return streamed.error();
  const StreamedMessages& stream = streamed.value();
  // Catches what the per-chunk checks cannot: a stream that stops early, ends in the middle of a
  // line, or holds another number of messages than declared. The canonical digest must equal the
  // stream digest because the only accepted encoding is the canonical lines themselves.
  if (!stream.complete || stream.bytes != *messageBytes ||
      stream.digest != streamDigest->get_ref<const std::string&>() || stream.count != *messageCount ||
      *canonical != *streamDigest) {
    return KnowledgeError{codes::kSyncDigestMismatch,
                          "A streamed session snapshot failed integrity verification"};
  }
  return database.execute("UPDATE sessions SET message_count=?,block_count=? WHERE session_key=?",
                          {SQLiteValue::integer(*messageCount), SQLiteValue::integer(stream.blocks),
                           SQLiteValue::text(key)});
}

// The sealed manifest and every part its descriptors name, in bytes: the size the
// import's deadline grows with.
std::int64_t sealedCarrierBytes(const std::string& manifest, const SyncCarrierPartReader& reader) {
  std::int64_t total = static_cast<std::int64_t>(manifest.size());
  for (const auto& [index, descriptor] : reader.descriptors()) {
    // The reader was created only after each descriptor passed its checks, so the fallback of 0
    // merely satisfies the optional.
    total += strictInteger(jsonMember(descriptor, "ciphertext_bytes")).value_or(0);
  }
  return total;
}

// On a replay the caller passes the peer's cursor as `previous`, which can lie above `high`: a
// carrier for 5 to 8 met at cursor 9 reports previous_revision 9, high_watermark 8 and nothing
// imported.
Json carrierReceipt(const std::string& device, std::int64_t previous, std::int64_t high,
                    std::int64_t imported, std::int64_t deleted, bool replay, std::int64_t legacy) {
  return Json{{"source_device_id", device},
              {"previous_revision", previous},
              {"high_watermark", high},
              {"imported", imported},
              {"deleted", deleted},
              {"replay", replay},
              {"history_semantics", kCarrierHistorySemantics},
              {"structured_metadata_imported", legacy}};
}

}  // namespace

// Only reads the database, so prepareImport can refuse a carrier before the import changes
// anything. applySyncCarrier repeats these checks, since the cursor may have moved between the two
// calls.
KnowledgeStatus preflightSyncCarrier(SQLiteDatabase& database, const Json& manifest) {
  const std::optional<std::int64_t> base =
      jsonTruncatedInteger(memberOf(manifest, "base_revision"));
  const std::optional<std::int64_t> high =
      jsonTruncatedInteger(memberOf(manifest, "high_watermark"));
  const Json* schema = memberOf(manifest, "schema");
  const Json* semantics = memberOf(manifest, "history_semantics");
  const Json* device = memberOf(manifest, "source_device_id");
  if (schema == nullptr || *schema != std::string(kCarrierSchema) || semantics == nullptr ||
      *semantics != std::string(kCarrierHistorySemantics) || !nonEmptyText(device) || !base ||
      *base < 0 || !high || *high < *base) {
    return invalidSyncCarrier("The sync carrier contract is invalid");
  }
  KnowledgeResult<std::optional<std::string>> own = database.metadata("device_id");
  if (!own) return own.error();
  // A store without a device_id compares as empty text, which cannot match because the carrier's
  // device has just been checked to be non-empty.
  if (*device == own.value().value_or("")) {
    return KnowledgeError{codes::kSelfSyncRejected, "A device cannot import its own sync carrier"};
  }
  KnowledgeResult<std::int64_t> cursor = peerCursor(database, device->get<std::string>());
  if (!cursor) return cursor.error();
  // A carrier this peer has already covered passes whatever its base, and applySyncCarrier then
  // answers it as a replay. At cursor 5, a carrier for 2 to 5 passes here, 5 to 8 passes the next
  // check, and 3 to 8 is a base mismatch. At cursor 0 with high 0 the base can only be 0, so that
  // case passes below.
  if (cursor.value() >= *high && cursor.value() > 0) return {};
  if (*base != cursor.value()) return baseMismatch(*base, cursor.value());
  return {};
}

KnowledgeResult<Json> applySyncCarrier(SQLiteDatabase& database, const Json& manifest,
                                       const SyncCarrierPartReader& reader,
                                       const std::map<std::string, std::string>& localSourcePaths,
                                       const LegacyMetadataBatch& legacyMetadata) {
  const Json* schema = memberOf(manifest, "schema");
  const Json* semantics = memberOf(manifest, "history_semantics");
  const Json* deviceValue = memberOf(manifest, "source_device_id");
  const std::optional<std::int64_t> base =
      jsonTruncatedInteger(memberOf(manifest, "base_revision"));
  const std::optional<std::int64_t> high =
      jsonTruncatedInteger(memberOf(manifest, "high_watermark"));
  const Json* changes = memberOf(manifest, "changes");
  const Json* snapshots = memberOf(manifest, "snapshots");
  // True for an empty array as well. The loops below rely on the members being objects.
  auto objects = [](const Json* value) {
    return value != nullptr && value->is_array() &&
           std::all_of(value->begin(), value->end(), [](const Json& item) { return item.is_object(); });
  };
  if (schema == nullptr || *schema != std::string(kCarrierSchema) || semantics == nullptr ||
      *semantics != std::string(kCarrierHistorySemantics) || !nonEmptyText(deviceValue) || !base ||
      *base < 0 || !high || *high < *base || !objects(changes) || changes->size() > 1000 ||
      !objects(snapshots)) {
    return invalidSyncCarrier("The sync carrier contract is invalid");
  }
  const std::string device = deviceValue->get<std::string>();
  KnowledgeResult<std::optional<std::string>> own = database.metadata("device_id");
  if (!own) return own.error();
  if (device == own.value().value_or("")) {
    return KnowledgeError{codes::kSelfSyncRejected, "A device cannot import its own sync carrier"};
  }
  KnowledgeResult<std::int64_t> cursor = peerCursor(database, device);
  if (!cursor) return cursor.error();
  // Applied before the replay test, so a carrier whose revisions are already covered still
  // delivers its metadata, and the replay receipt reports that count.
  KnowledgeResult<LegacyMetadataCommitResult> legacy =
      LegacyMetadataStore(database).applyLegacyMetadata(legacyMetadata);
  if (!legacy) return legacy.error();
  const std::int64_t legacyImported = legacy.value().imported;
  if (*high <= cursor.value()) {
    return carrierReceipt(device, cursor.value(), *high, 0, 0, true, legacyImported);
  }
  // Past this point the base equals the cursor and high is above it, so at least one change is
  // expected. With the limit on changes, one carrier moves the cursor by at most 1000 revisions.
  if (*base != cursor.value()) return baseMismatch(*base, cursor.value());

  // Holds pointers into the manifest, as snapshotsByID does, so the manifest must stay unchanged
  // until the changes have been applied.
  std::vector<std::pair<std::optional<std::int64_t>, const Json*>> ordered;
  for (const Json& change : *changes) {
    ordered.emplace_back(jsonTruncatedInteger(memberOf(change, "revision")), &change);
  }
  // Changes may come in any order in the manifest. Those without a readable revision sort to the
  // front, where the check on the first position refuses them.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    if (!a.first || !b.first) return !a.first && b.first.has_value();
    return *a.first < *b.first;
  });
  const KnowledgeError gap{codes::kInvalidSyncSequence,
                           "Sync changes must contain every contiguous revision"};
  // The count together with the position check proves that each revision occurs exactly once. With
  // base 5 and high 8 the sorted revisions must be 6, 7, 8; the set 6, 6, 8 has the right count
  // but fails at the second position, which expects 7.
  if (static_cast<std::int64_t>(ordered.size()) != *high - *base) return gap;
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    if (!ordered[i].first || *ordered[i].first != *base + static_cast<std::int64_t>(i) + 1) return gap;
  }

  std::map<std::string, const Json*> snapshotsByID;
  for (const Json& snapshot : *snapshots) {
    const Json* id = memberOf(snapshot, "snapshot_id");
    // emplace reports false for an identity already present, so a duplicate is refused instead of
    // one snapshot silently hiding the other.
    if (!nonEmptyText(id) || !snapshotsByID.emplace(id->get<std::string>(), &snapshot).second) {
      return invalidSyncCarrier("Snapshot identities are invalid");
    }
  }

  // Maps a source key to the snapshot this call last installed for it. It lets repeated upserts of
  // one snapshot be skipped.
  std::map<std::string, std::string> installed;
  std::int64_t imported = 0;
  std::int64_t deleted = 0;
  for (const auto& [revision, change] : ordered) {
    const Json* operation = memberOf(*change, "operation");
    const Json* sourceKeyValue = memberOf(*change, "source_key");
    if (operation == nullptr || !operation->is_string() || !nonEmptyText(sourceKeyValue)) {
      return malformedSyncChange();
    }
    const std::string sourceKey = sourceKeyValue->get<std::string>();
    if (*operation == "delete") {
      KnowledgeResult<std::int64_t> removed = deleteImportedSession(database, device, sourceKey);
      if (!removed) return removed.error();
      deleted += removed.value();
      // Forgetting the key makes a later upsert of the same snapshot install it again. For upsert
      // S, upsert S, delete, upsert S, the snapshot is installed twice and imported ends at 2.
      installed.erase(sourceKey);
    } else if (*operation == "upsert") {
      const Json* snapshotID = memberOf(*change, "snapshot_id");
      auto found = snapshotID != nullptr && snapshotID->is_string()
                       ? snapshotsByID.find(snapshotID->get<std::string>())
                       : snapshotsByID.end();
      const Json* snapshotSource =
          found == snapshotsByID.end() ? nullptr : memberOf(*found->second, "source_key");
      // The snapshot must carry the same source key as the change, otherwise one session's
      // messages could be stored under another session's key. A missing or non-text snapshot_id
      // ends here too.
      if (snapshotSource == nullptr || !snapshotSource->is_string() || *snapshotSource != sourceKey) {
        return KnowledgeError{codes::kInvalidSyncChange, "An upsert snapshot is unavailable"};
      }
      if (auto previous = installed.find(sourceKey);
          previous != installed.end() && previous->second == found->first) {
        continue;
      }
      if (KnowledgeStatus done = installCarrierSnapshot(database, device, sourceKey, *found->second,
                                                        reader, localSourcePaths);
          !done) {
        return done.error();
      }
      installed[sourceKey] = found->first;
      ++imported;
    } else {
      return KnowledgeError{codes::kInvalidSyncOperation, "A sync operation is unsupported"};
    }
  }
  // The cursor moves only after every change has succeeded. Storing it earlier would make a retry
  // after a failure look like a replay and skip the remaining changes.
  if (KnowledgeStatus advanced = database.execute(
          "INSERT OR REPLACE INTO sync_cursors(peer_device_id,last_revision,imported_at) "
          "VALUES(?,?,?)",
          {SQLiteValue::text(device), SQLiteValue::integer(*high), SQLiteValue::text(database.now())});
      !advanced) {
    return advanced.error();
  }
  return carrierReceipt(device, *base, *high, imported, deleted, false, legacyImported);
}

KnowledgeResult<PreparedSyncCarrierImport> prepareImport(SQLiteDatabase& database,
                                                         const PrepareRequest& request) {
  PreparedSyncCarrierImport prepared;
  // Kept behind a pointer because the reader stores the deadline's address: returning `prepared`
  // moves the pointer, while the deadline itself stays where it is. The clock is dereferenced
  // here, so the request must supply one.
  prepared.deadline =
      std::make_unique<SyncCarrierDeadline>(request.deadlineMilliseconds, *request.clock);
  KnowledgeResult<CarrierDirectoryHandle> directory = CarrierDirectory::open(request.carrierPath);
  if (!directory) return directory.error();
  // The sealed text is kept after it is opened, because its size feeds the deadline and its hash
  // becomes the import ID.
  KnowledgeResult<std::string> sealed = directory.value().read(
      kCarrierManifestName, kCarrierMaximumManifestBytes, codes::kSyncBundleTooLarge);
  if (!sealed) return sealed.error();
  KnowledgeResult<Json> opened = SyncCrypto::open(sealed.value(), request.keyPath);
  if (!opened) return opened.error();
  Json manifest = std::move(opened).value();
  const Json* parts = memberOf(manifest, "parts");
  const Json* schema = memberOf(manifest, "schema");
  const Json* semantics = memberOf(manifest, "history_semantics");
  if (schema == nullptr || *schema != std::string(kCarrierSchema) ||
      !nonEmptyText(memberOf(manifest, "carrier_id")) ||
      !nonEmptyText(memberOf(manifest, "source_device_id")) || semantics == nullptr ||
      *semantics != std::string(kCarrierHistorySemantics) || parts == nullptr || !parts->is_array() ||
      parts->size() > static_cast<std::size_t>(kCarrierMaximumParts) ||
      !std::all_of(parts->begin(), parts->end(), [](const Json& part) { return part.is_object(); })) {
    return invalidSyncCarrier("The sync carrier manifest is invalid");
  }
  // Must come before the reader is created, which takes the directory handle over by move.
  if (KnowledgeStatus files = validateFiles(directory.value(), *parts); !files) return files.error();
  KnowledgeResult<SyncCarrierPartReader> reader =
      SyncCarrierPartReader::create(std::move(directory).value(), manifest["carrier_id"].get<std::string>(),
                                    request.keyPath, *parts, *prepared.deadline);
  if (!reader) return reader.error();
  prepared.reader = std::make_unique<SyncCarrierPartReader>(std::move(reader).value());
  // Possible only now that the descriptors have been checked and give the sealed sizes. A carrier
  // of 10 parts and 20 MiB adds 10 * 100 + 20 * 1000 = 21000 ms to the base limit. The reader sees
  // the new limit because it points to this same deadline.
  prepared.deadline->allowForCarrier(sealedCarrierBytes(sealed.value(), *prepared.reader),
                                     static_cast<std::int64_t>(parts->size()));
  // The external records are staged while validation reads them, so each part is
  // decrypted once. What the staging takes from the disk must not count against the
  // free-space check that comes after validation: the figure is taken first. A staging
  // failure waits for its turn, after every check that comes before the staging.
  const std::string& store = database.storeDirectory();
  const std::optional<std::uint64_t> available = availableStorageBytes(store);
  // Ignores the path and returns the one figure taken above, so both capacity checks judge by the
  // same number.
  auto measured = [&](const std::string&) { return available; };
  ExternalRecordStager stager(store, request.syncBlobDirectory);
  // Records the disk cannot take are not written at all: the capacity check refuses the
  // carrier in its turn, with the same figure.
  const Json* records = memberOf(manifest, "external_records");
  // Works on the manifest's own list, before validation, and only decides whether the stager may
  // write. Its error is handed to the stager, so a fault that validation finds is reported first.
  if (KnowledgeStatus room = validateExternalDiskCapacity(
          records != nullptr ? *records : Json::array(), store, measured);
      !room) {
    stager.fail(room.error());
  }
  KnowledgeResult<ValidatedSyncCarrier> validated =
      validateCarrier(manifest, *prepared.reader, &stager);
  if (!validated) return validated.error();
  prepared.sourceDevice = manifest["source_device_id"].get<std::string>();
  KnowledgeResult<LegacyMetadataBatch> legacy =
      LegacyMetadataSync::decode(validated.value().memoryEntries, prepared.sourceDevice);
  if (!legacy) return legacy.error();
  // Runs after validation, so a damaged carrier is reported as damaged even when its base would
  // not match this peer either.
  if (KnowledgeStatus preflight = preflightSyncCarrier(database, manifest); !preflight) {
    return preflight.error();
  }
  if (KnowledgeStatus space =
          validateExternalDiskCapacity(validated.value().externalRecords, store, measured);
      !space) {
    return space.error();
  }
  // The staging result is asked for only here, which places a staging error behind the validation,
  // preflight and disk space errors.
  KnowledgeResult<std::unique_ptr<SyncBlobImportPlan>> blobs = stager.finish();
  if (!blobs) return blobs.error();
  prepared.blobPlan = std::move(blobs).value();
  // Last deadline test of the preparation. Only hashing and handing results over remain.
  if (KnowledgeStatus alive = prepared.deadline->check(); !alive) return alive.error();
  // Derived from the sealed manifest bytes, so preparing the same carrier file again gives the
  // same import ID.
  prepared.importID = "v2-" + sha256(sealed.value());
  prepared.memoryEntries = std::move(validated.value().memoryEntries);
  prepared.legacyMetadata = std::move(legacy).value();
  // Taken from the staged plan. installCarrierSnapshot later looks up each external record digest
  // in this map.
  prepared.localSourcePaths = prepared.blobPlan->localPaths();
  // Moved last, because `parts`, `schema`, `semantics` and `records` point into the local
  // manifest.
  prepared.manifest = std::move(manifest);
  return prepared;
}

}  // namespace orvanel::knowledge::SyncCarrier
