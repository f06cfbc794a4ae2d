// Writing a carrier: memory stream, one snapshot per exported session, external records,
// then the manifest, all into a staging folder published at the end.
#include "knowledge/sync/sync_carrier_export.h"

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "base/base64.h"
#include "base/json_writer.h"
#include "base/random_uuid.h"
#include "base/sha256.h"
#include "knowledge/model/iso_time.h"
#include "knowledge/model/shared_errors.h"
#include "knowledge/sources/source_record_store.h"
#include "knowledge/store/canonical_messages.h"
#include "knowledge/store/change_log.h"
#include "knowledge/store/legacy_metadata_store.h"
#include "knowledge/store/private_store_files.h"
#include "knowledge/store/session_queries.h"
#include "knowledge/sync/sync_crypto.h"

namespace orvanel::knowledge::SyncCarrier {
namespace {

// Turns one export request into a finished carrier folder, with one SyncCarrierPartWriter shared
// by each stage so that part indexes and size totals run across the whole carrier. exportCarrier
// stages a folder, writes the memory stream, walks the change log inside a transaction, then
// copies the external records that the walk collected. CarrierStreamChunker cuts the memory and
// session streams into parts, while external records arrive already chunked and go to the writer
// directly. The order matters: the manifest lists the parts and digests of what came before it, so
// it is sealed last, and the folder is published after that.
constexpr std::size_t kExportedMemoryRecords = 100000;
constexpr std::int64_t kExportedMemoryStreamBytes = 268435456;
constexpr std::int64_t kMessagePage = 64;
constexpr std::int64_t kExportedSnapshotMessages = 200000;
constexpr std::size_t kExportedExternalRecords = 4096;

// A stream cut into parts of exactly rawChunkBytes, whatever its line boundaries.
class CarrierStreamChunker final {
 public:
  // The identity is copied into each part's content beside offset and data_base64, so its members
  // have to match the key set that validPartContentKeys expects for the kind.
  CarrierStreamChunker(SyncCarrierPartWriter& writer, std::string kind, Json identity)
      : writer_(writer), kind_(std::move(kind)), identity_(std::move(identity)) {}

  // Bytes wait in the buffer until a full chunk exists, so a line can span two parts and one part
  // can hold many lines. With a chunk size of 3, pushing "abcdefgh" writes "abc" at offset 0 and
  // "def" at offset 3, and "gh" stays buffered until finish writes it at offset 6.
  KnowledgeStatus push(std::string_view bytes) {
    const std::size_t chunk = static_cast<std::size_t>(writer_.rawChunkBytes());
    while (!bytes.empty()) {
      // The buffer is emptied whenever it reaches the chunk size, so there is room for at least
      // one byte here and the loop always advances.
      const std::size_t take = std::min(chunk - buffer_.size(), bytes.size());
      buffer_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (buffer_.size() == chunk) {
        if (KnowledgeStatus written = flush(); !written) return written;
      }
    }
    return {};
  }

  // Must run before indexes() is read, or the last partial chunk is missing from the carrier. An
  // empty stream writes no part and leaves the index list empty.
  KnowledgeStatus finish() { return buffer_.empty() ? KnowledgeStatus{} : flush(); }
  Json indexes() const { return indexes_; }

 private:
  KnowledgeStatus flush() {
    Json content = identity_;
    content["offset"] = offset_;
    content["data_base64"] = base64Encode(buffer_);
    KnowledgeResult<std::int64_t> index = writer_.write(kind_, std::move(content));
    if (!index) return index.error();
    // Records the index the writer gave out, which counts parts of the whole carrier and not of
    // this stream. The list order is therefore what puts the chunks back in sequence.
    indexes_.push_back(index.value());
    // The offset counts raw bytes of the stream, not the longer Base64 text.
    offset_ += static_cast<std::int64_t>(buffer_.size());
    buffer_.clear();
    return {};
  }

  SyncCarrierPartWriter& writer_;
  std::string kind_;
  Json identity_;
  std::string buffer_;
  std::int64_t offset_ = 0;
  Json indexes_ = Json::array();
};

// Adds no newline itself; the message stream appends one per line, while the session header is
// stored without one.
KnowledgeResult<std::string> canonicalLine(const Json& value) {
  Result<std::string> text = writeJson(value);
  if (!text) return KnowledgeError{codes::kKnowledgeFailed, text.error()};
  return std::move(text).value();
}

// Every revision the walk read is put on disk before the carrier can exist: the indexer
// commits with synchronous NORMAL, and a revision lost to a power cut would be handed out
// again for other changes, which a peer already past it would take as a replay.
KnowledgeStatus checkpointCarrierRevisions(SQLiteDatabase& database) {
  KnowledgeResult<std::vector<SQLiteRow>> checkpoint = database.query("PRAGMA wal_checkpoint(FULL)");
  if (!checkpoint) return checkpoint.error();
  if (checkpoint.value().empty() || checkpoint.value().front().int64("busy") != 0) {
    return databaseLocked();
  }
  return {};
}

// What the transaction leaves behind for the later steps. The references are keyed by digest and
// shared by all snapshots, so a record used by several sessions is written once.
struct CarrierWalk {
  std::string sourceDeviceID;
  std::int64_t highWatermark = 0;
  std::int64_t sourceHighWatermark = 0;
  Json changes = Json::array();
  Json snapshots = Json::array();
  std::map<std::string, SourceRecordReference> references;
};

KnowledgeStatus walkChangeLog(SQLiteDatabase& database, SyncCarrierPartWriter& writer,
                              std::int64_t since, std::int64_t limit, CarrierWalk& walk) {
  KnowledgeResult<std::optional<std::string>> device = database.metadata("device_id");
  if (!device) return device.error();
  walk.sourceDeviceID = device.value().value_or("");
  KnowledgeResult<ChangeLogWindow> window = ChangeLog(database).since(since, limit);
  if (!window) return window.error();
  walk.sourceHighWatermark = window.value().localHigh;
  // Maps a source key to the snapshot already written in this walk. If two upserts name the same
  // source key, the second reuses the first one's id, and the session is read and stored once.
  std::map<std::string, std::string> snapshotOfSource;
  for (LoggedChange& logged : window.value().changes) {
    const std::string& key = logged.sessionKey;
    Json change = std::move(logged.change);
    const std::string sourceKey = change["source_key"].get<std::string>();
    // Other operations carry no snapshot_id, because they have no session content to deliver.
    if (change["operation"] == "upsert") {
      if (auto cached = snapshotOfSource.find(sourceKey); cached != snapshotOfSource.end()) {
        change["snapshot_id"] = cached->second;
      } else {
        KnowledgeResult<Json> snapshot = writeSnapshot(database, key, sourceKey, writer, walk.references);
        if (!snapshot) return snapshot.error();
        // The id is copied out first because the snapshot object is moved into the list below.
        const std::string id = snapshot.value()["snapshot_id"].get<std::string>();
        snapshotOfSource.emplace(sourceKey, id);
        change["snapshot_id"] = id;
        walk.snapshots.push_back(std::move(snapshot).value());
      }
    }
    // Ends as the revision of the last change taken, which is where a following export can
    // continue. With an empty window it keeps the value the caller put in.
    walk.highWatermark = logged.revision;
    walk.changes.push_back(std::move(change));
  }
  return {};
}

}  // namespace

// Each entry becomes one JSON line, and the digest and byte count cover the lines with their
// newlines, before chunking. They thus do not depend on the part size. With no entries the result
// has zero bytes, no part indexes and the digest of empty input.
KnowledgeResult<Json> writeMemory(const std::vector<Json>& entries, SyncCarrierPartWriter& writer) {
  CarrierStreamChunker stream(writer, "memory_chunk", Json::object());
  Sha256Stream digest;
  std::int64_t bytes = 0;
  for (const Json& entry : entries) {
    const KnowledgeError invalid{codes::kInvalidMemorySync, "A memory entry is not valid JSON"};
    if (!entry.is_object()) return invalid;
    Result<std::string> text = writeJson(entry);
    if (!text) return invalid;
    std::string line = std::move(text).value();
    line.push_back('\n');
    digest.update(line);
    const std::int64_t length = static_cast<std::int64_t>(line.size());
    // Compares with the room that is left instead of adding first, so the sum cannot overflow. The
    // line that would pass the limit is refused before it reaches the stream.
    if (length > kExportedMemoryStreamBytes - bytes) {
      return KnowledgeError{codes::kMemorySyncTooLarge, "memory sync exceeds 256 MiB"};
    }
    bytes += length;
    // The carrier-wide allowance is claimed before the bytes are pushed, since a push may write a
    // part at once.
    if (KnowledgeStatus reserved = writer.reserveLogicalBytes(length); !reserved) return reserved.error();
    if (KnowledgeStatus pushed = stream.push(line); !pushed) return pushed.error();
  }
  if (KnowledgeStatus finished = stream.finish(); !finished) return finished.error();
  return Json{{"encoding", "canonical-jsonl"},
              {"entry_count", static_cast<std::int64_t>(entries.size())},
              {"bytes", bytes},
              {"sha256", digest.hexDigest()},
              {"part_indexes", stream.indexes()}};
}

// Writes the header stream, then the message stream, and returns the object that ties both to one
// snapshot id. Expects to run while the database view is fixed, as in walkChangeLog, because
// header, lineage and message pages are separate queries.
KnowledgeResult<Json> writeSnapshot(SQLiteDatabase& database, const std::string& key,
                                    const std::string& sourceKey, SyncCarrierPartWriter& writer,
                                    std::map<std::string, SourceRecordReference>& externalReferences) {
  SessionQueries sessions(database);
  KnowledgeResult<Json> header = sessions.sessionHeader(key);
  if (!header) return header.error();
  KnowledgeResult<Json> lineage = sessions.lineageHeader(key);
  if (!lineage) return lineage.error();
  const Json* updated = jsonMember(header.value(), "updated_at");
  // The id is the digest of source key, a zero byte and updated_at, so the same session at the
  // same update time gets the same id. The zero byte keeps the two fields apart: "ab" with "c"
  // would otherwise hash like "a" with "bc". Without a text updated_at the id rests on the source
  // key alone.
  std::string identity = sourceKey;
  identity.push_back('\0');
  // Has to happen before the header is moved into the JSON below, because `updated` points into
  // it.
  if (updated != nullptr && updated->is_string()) identity += updated->get<std::string>();
  const std::string snapshotID = sha256(identity);

  KnowledgeResult<std::string> headerText =
      canonicalLine(Json{{"session", std::move(header).value()}, {"lineage", std::move(lineage).value()}});
  if (!headerText) return headerText.error();
  const std::int64_t headerBytes = static_cast<std::int64_t>(headerText.value().size());
  if (KnowledgeStatus reserved = writer.reserveLogicalBytes(headerBytes); !reserved) {
    return reserved.error();
  }
  CarrierStreamChunker headerStream(writer, "session_header_chunk", Json{{"snapshot_id", snapshotID}});
  if (KnowledgeStatus pushed = headerStream.push(headerText.value()); !pushed) return pushed.error();
  if (KnowledgeStatus finished = headerStream.finish(); !finished) return finished.error();

  CarrierStreamChunker messageStream(writer, "session_message_chunk",
                                     Json{{"snapshot_id", snapshotID}});
  Sha256Stream messageDigest;
  std::int64_t messageBytes = 0;
  std::int64_t messageCount = 0;
  std::set<std::string> referenced;
  CanonicalMessages canonical(database);
  // Starts below any real ordinal, so that the first page begins with the session's first message.
  std::int64_t after = std::numeric_limits<std::int64_t>::min();
  for (;;) {
    KnowledgeResult<std::vector<Json>> page = canonical.canonicalMessagePage(key, after, kMessagePage);
    if (!page) return page.error();
    if (page.value().empty()) break;
    for (const Json& message : page.value()) {
      for (const SourceRecordReference& reference : SourceRecordStore::references(message)) {
        // The digest identifies a record across all sessions of the carrier. Two references with
        // one digest but different lengths cannot describe the same bytes, so the export stops
        // instead of picking one.
        auto existing = externalReferences.find(reference.sha256);
        if (existing != externalReferences.end() && existing->second.length != reference.length) {
          return sourceRecordCollision();
        }
        externalReferences[reference.sha256] = reference;
        // The set drops repeats within the session and gives the manifest a sorted list.
        referenced.insert(reference.sha256);
      }
      // References are taken from the stored message above, before it is turned into the portable
      // form that goes into the stream.
      KnowledgeResult<std::string> text = canonicalLine(SourceRecordStore::portable(message));
      if (!text) return text.error();
      std::string line = std::move(text).value();
      line.push_back('\n');
      messageDigest.update(line);
      const std::int64_t length = static_cast<std::int64_t>(line.size());
      messageBytes += length;
      if (KnowledgeStatus reserved = writer.reserveLogicalBytes(length); !reserved) {
        return reserved.error();
      }
      if (KnowledgeStatus pushed = messageStream.push(line); !pushed) return pushed.error();
    }
    // The last ordinal of the page is the cursor for the next one. If it is missing or not an
    // integer there is nothing to continue from, so the maximum is set and the loop ends after
    // this page.
    const Json* ordinal = jsonMember(page.value().back(), "ordinal");
    after = ordinal != nullptr && ordinal->is_number_integer() ? ordinal->get<std::int64_t>()
                                                                : std::numeric_limits<std::int64_t>::max();
    messageCount += static_cast<std::int64_t>(page.value().size());
    // Tested after each page, whose lines are already in the stream. A session of 200001 messages
    // fills 3125 pages of 64, exactly 200000, and is refused on page 3126; the caller then
    // discards the staging folder.
    if (messageCount > kExportedSnapshotMessages) {
      return KnowledgeError{codes::kSyncCarrierTooLarge, "A session exceeds 200000 messages"};
    }
    if (after == std::numeric_limits<std::int64_t>::max()) break;
  }
  // Claimed once per session against the total for the whole carrier, which is separate from the
  // per-session limit above.
  if (KnowledgeStatus reserved = writer.reserveMessageCount(messageCount); !reserved) {
    return reserved.error();
  }
  if (KnowledgeStatus finished = messageStream.finish(); !finished) return finished.error();
  const std::string streamDigest = messageDigest.hexDigest();
  return Json{{"snapshot_id", snapshotID},
              {"source_key", sourceKey},
              {"header_part_indexes", headerStream.indexes()},
              {"header_bytes", headerBytes},
              {"header_sha256", sha256(headerText.value())},
              {"message_part_indexes", messageStream.indexes()},
              {"message_encoding", "canonical-jsonl"},
              {"message_count", messageCount},
              {"message_bytes", messageBytes},
              {"message_stream_sha256", streamDigest},
              {"canonical_sha256", streamDigest},
              {"external_record_sha256", Json(std::vector<std::string>(referenced.begin(), referenced.end()))}};
}

// The map is ordered by digest, so records and their parts come out in the same order for the same
// set. The count is checked before the first record is read.
KnowledgeResult<Json> writeExternalRecords(
    const std::map<std::string, SourceRecordReference>& references, SyncCarrierPartWriter& writer) {
  if (references.size() > kExportedExternalRecords) {
    return KnowledgeError{codes::kSyncCarrierTooLarge,
                          "The sync carrier has too many external records"};
  }
  Json records = Json::array();
  for (const auto& [digest, reference] : references) {
    Json indexes = Json::array();
    std::int64_t total = 0;
    // The digest is captured by an explicit initializer because a structured binding cannot be
    // captured by default before C++20. The running total doubles as the offset of the chunk in
    // hand, so it is advanced after the write.
    KnowledgeStatus read = SourceRecordStore::forEachAuthenticatedChunk(
        reference, writer.rawChunkBytes(), [&, &digest = digest](std::string_view chunk) -> KnowledgeStatus {
          const std::int64_t length = static_cast<std::int64_t>(chunk.size());
          if (KnowledgeStatus reserved = writer.reserveLogicalBytes(length); !reserved) return reserved;
          KnowledgeResult<std::int64_t> index = writer.write(
              "external_record_chunk",
              Json{{"sha256", digest}, {"offset", total}, {"data_base64", base64Encode(chunk)}});
          if (!index) return index.error();
          indexes.push_back(index.value());
          total += length;
          return {};
        });
    if (!read) return read.error();
    if (total != reference.length) {
      return KnowledgeError{codes::kSourceRecordChanged, "An external record length changed"};
    }
    records.push_back(Json{{"sha256", digest}, {"length", total}, {"part_indexes", std::move(indexes)}});
  }
  return records;
}

KnowledgeResult<ExportResult> exportCarrier(SQLiteDatabase& database, const LocalMemoryStore& memory,
                                            const ExportRequest& request) {
  // Started before staging, so the time spent preparing folders counts against the limit too.
  const SyncCarrierDeadline deadline(request.deadlineMilliseconds, *request.clock);
  KnowledgeResult<CarrierDirectory::Destination> staged = CarrierDirectory::stage(request.destinationPath);
  if (!staged) return staged.error();
  const CarrierDirectory::Destination& destination = staged.value();
  // Each failure after staging goes through here, so that no half-written folder stays behind. The
  // error is passed through unchanged.
  auto abandon = [&](KnowledgeError error) -> KnowledgeError {
    CarrierDirectory::removeStaging(destination.staging);
    return error;
  };

  const std::optional<std::string> carrierID = randomUuid(UuidLetters::lower);
  if (!carrierID) {
    return abandon({codes::kKnowledgeFailed, "The random source could not make a carrier id"});
  }
  SyncCarrierPartWriter writer(destination.staging, *carrierID, request.keyPath,
                               request.maximumPartPlaintextBytes, deadline);

  KnowledgeResult<std::vector<Json>> entries = memory.snapshot();
  if (!entries) return abandon(entries.error());
  KnowledgeResult<std::vector<Json>> legacy =
      LegacyMetadataStore(database).legacyMetadataMemoryProjection();
  if (!legacy) return abandon(legacy.error());
  // Legacy records join the same list, so they share the entry limit, the stream and the digest
  // with the memory entries.
  entries.value().insert(entries.value().end(), std::make_move_iterator(legacy.value().begin()),
                         std::make_move_iterator(legacy.value().end()));
  if (entries.value().size() > kExportedMemoryRecords) {
    return abandon(memorySyncTooManyEntries());
  }
  // Done before the transaction begins, which keeps sealing the memory parts from holding the
  // database's write lock.
  KnowledgeResult<Json> memoryObject = writeMemory(entries.value(), writer);
  if (!memoryObject) return abandon(memoryObject.error());

  // IMMEDIATE takes the write lock at once, so no other connection can commit between the change
  // window and the session reads. The snapshots therefore match the revisions reported with them.
  if (KnowledgeStatus begun = database.execute("BEGIN IMMEDIATE"); !begun) {
    return abandon(begun.error());
  }
  CarrierWalk walk;
  walk.highWatermark = request.since;
  walk.sourceHighWatermark = request.since;
  KnowledgeStatus walked = walkChangeLog(database, writer, request.since, request.limit, walk);
  // A failed commit takes the same path as a failed walk. The rollback's own result is dropped, so
  // the caller sees the first error.
  if (walked) walked = database.execute("COMMIT");
  if (!walked) {
    (void)database.execute("ROLLBACK");
    return abandon(walked.error());
  }
  // Has to follow the commit, since a checkpoint cannot run inside the connection's own write
  // transaction.
  if (KnowledgeStatus durable = checkpointCarrierRevisions(database); !durable) {
    return abandon(durable.error());
  }
  KnowledgeResult<Json> external = writeExternalRecords(walk.references, writer);
  if (!external) return abandon(external.error());

  // The counts are taken now because the manifest below moves the changes and external records
  // away.
  ExportResult result;
  result.highWatermark = walk.highWatermark;
  result.changeCount = static_cast<std::int64_t>(walk.changes.size());
  result.partCount = static_cast<std::int64_t>(writer.descriptors().size());
  result.externalRecordCount = static_cast<std::int64_t>(external.value().size());
  result.memoryEntryCount = static_cast<std::int64_t>(entries.value().size());
  // If the last change taken is revision 140 and the store stands at 250, more remains and the
  // next export can start from 140.
  result.hasMore = walk.highWatermark < walk.sourceHighWatermark;
  result.path = destination.final;

  const Json manifest{{"schema", kCarrierSchema},
                      {"carrier_id", *carrierID},
                      {"source_device_id", walk.sourceDeviceID},
                      {"base_revision", request.since},
                      {"high_watermark", walk.highWatermark},
                      {"source_high_watermark", walk.sourceHighWatermark},
                      {"history_semantics", kCarrierHistorySemantics},
                      {"created_at", isoTimestamp(database.currentTime())},
                      {"changes", std::move(walk.changes)},
                      {"snapshots", std::move(walk.snapshots)},
                      {"memory", std::move(memoryObject).value()},
                      {"external_records", std::move(external).value()},
                      {"parts", writer.descriptors()}};
  KnowledgeResult<std::string> sealed = SyncCrypto::seal(manifest, request.keyPath);
  if (!sealed) return abandon(sealed.error());
  // The last look at the deadline; once past it, writing the manifest and publishing are not cut
  // short.
  if (KnowledgeStatus alive = deadline.check(); !alive) return abandon(alive.error());
  const std::string purpose = "sync bundle";
  KnowledgeResult<std::string> location =
      SyncCrypto::absoluteURL(destination.staging + "/" + std::string(kCarrierManifestName), purpose);
  if (!location) return abandon(location.error());
  KnowledgeResult<std::string> manifestPath = SyncCrypto::preparedDestinationURL(location.value(), purpose);
  if (!manifestPath) return abandon(manifestPath.error());
  if (KnowledgeStatus written = SyncCrypto::writeAtomicPrivate(sealed.value(), manifestPath.value(), purpose);
      !written) {
    return abandon(written.error());
  }
  KnowledgeStatus published = PrivateStoreFiles::publishDirectoryExclusive(
      destination.staging, destination.final, destination.parent, codes::kBundleWriteFailed,
      "sync carrier", [](int fd) { return ::fsync(fd); });
  if (!published) {
    // Here the rename may already have taken effect, so the staging path is left alone and the
    // caller is told the outcome is unknown.
    if (published.error().code == codes::kPublicationCommitUnknown) return published.error();
    return abandon(published.error());
  }
  return result;
}

}  // namespace orvanel::knowledge::SyncCarrier
