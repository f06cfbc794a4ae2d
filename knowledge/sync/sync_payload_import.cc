// Replaying a peer's change-log window on local copies of its sessions.
#include "knowledge/sync/sync_payload_import.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json_members.h"
#include "base/json_writer.h"
#include "base/unique_fd.h"
#include "knowledge/model/shared_errors.h"
#include "knowledge/sources/source_record_store.h"
#include "knowledge/store/canonical_messages.h"
#include "knowledge/store/private_store_files.h"
#include "knowledge/sync/imported_session_rows.h"

namespace orvanel::knowledge {
namespace {

// Together with the one-change-per-revision rule further down, this caps how far a single payload
// can move a cursor: at most 1000 revisions. The number is also spelled out in the error message
// of applySyncPayload, so the two must change together.
constexpr std::size_t kMaximumPayloadChanges = 1000;

KnowledgeError contractInvalid() {
  return {codes::kInvalidSyncPayload, "The sync payload contract is invalid"};
}
KnowledgeError invalidRevision() {
  return {codes::kInvalidSyncChange, "A sync change has an invalid revision"};
}

// A value that is not an object yields null just like a missing key, so callers need one null
// check and can pass any JSON value.
const Json* member(const Json& object, std::string_view key) {
  return object.is_object() ? jsonMember(object, key) : nullptr;
}

// An empty array passes, since all_of holds for no elements. A null pointer, a non-array or a
// single non-object entry fails the whole value.
bool arrayOfObjects(const Json* value) {
  if (value == nullptr || !value->is_array()) return false;
  return std::all_of(value->begin(), value->end(), [](const Json& item) { return item.is_object(); });
}

// Replaces the local copy of one session by deleting it and inserting it afresh. The three steps
// are separate writes, so a failure in a later one leaves the earlier ones to be undone by the
// caller's transaction.
KnowledgeStatus upsertImportedSession(SQLiteDatabase& database, const std::string& sourceDevice,
                                      const std::string& sourceKey, const Json& session,
                                      const Json& lineage) {
  // The old copy must go first, because the new one gets the same key. The number of rows removed
  // is dropped on purpose: a replaced session counts as imported in the receipt, not as deleted.
  if (KnowledgeResult<std::int64_t> removed = deleteImportedSession(database, sourceDevice, sourceKey);
      !removed) {
    return removed.error();
  }
  const std::string key = importedSessionKey(sourceDevice, sourceKey);
  const Json* messages = member(session, "messages");
  // Two messages with 3 and 1 blocks give messages = 2 and blocks = 4. A message without a usable
  // blocks array still counts as a message and adds no blocks.
  ImportedSessionCounts counts;
  if (arrayOfObjects(messages)) {
    counts.messages = static_cast<std::int64_t>(messages->size());
    for (const Json& message : *messages) {
      const Json* blocks = member(message, "blocks");
      if (arrayOfObjects(blocks)) counts.blocks += static_cast<std::int64_t>(blocks->size());
    }
  }
  if (KnowledgeStatus inserted =
          insertImportedSessionRows(database, key, sourceDevice, sourceKey, session, lineage, counts);
      !inserted) {
    return inserted;
  }
  std::vector<Json> list;
  if (messages != nullptr && messages->is_array()) list.assign(messages->begin(), messages->end());
  return CanonicalMessages(database).insertCanonicalMessages(list, key);
}

// The records of one payload, written to the blob store at most once: the first upsert
// verifies and writes every record, the later ones only point their references at them.
class PayloadRecords {
 public:
  // Collects the encoded records without writing anything. The set is all or nothing: one value
  // that is not a string empties it, and the payload is then treated as one that ships no records,
  // which leaves unshipped references to the check in localized().
  PayloadRecords(const Json* external, std::string storeDirectory)
      : storeDirectory_(std::move(storeDirectory)) {
    if (external == nullptr || !external->is_object()) return;
    for (const auto& [digest, encoded] : external->items()) {
      if (!encoded.is_string()) {
        records_.clear();
        return;
      }
      records_[digest] = encoded.get<std::string>();
    }
  }

  // Returns the session with its record references pointing at this store. The first call hands
  // all records to materialize and remembers their paths; later calls rewrite references from
  // those paths. After an error the object must not be used again, as paths_ may be set but
  // unfilled; applySyncPayload stops at the first error.
  KnowledgeResult<Json> localized(const Json& session) {
    if (!paths_) {
      KnowledgeResult<Json> written = SourceRecordStore::materialize(
          session, records_, storeDirectory_, SourceRecordStore::kAggregateRecordBytes);
      if (!written) return written.error();
      // Set even when there are no records, so that the next call takes the later branches instead
      // of this one.
      paths_.emplace();
      if (!records_.empty()) {
        KnowledgeResult<std::string> folder =
            PrivateStoreFiles::componentSafePath(folderPath(), false);
        if (!folder) return folder.error();
        for (const auto& [digest, encoded] : records_) {
          (*paths_)[digest] = folder.value() + "/" + digest + ".jsonl";
        }
      }
      return written;
    }
    if (records_.empty()) {
      // Nothing to point at: only the check that no reference is left unshipped.
      return SourceRecordStore::materialize(session, records_, storeDirectory_,
                                            SourceRecordStore::kAggregateRecordBytes);
    }
    // The session belongs to the caller's payload and is const, so the references are rewritten in
    // a copy.
    Json result = session;
    if (Json* messages = result.is_object() && result.contains("messages") ? &result["messages"]
                                                                           : nullptr;
        messages != nullptr && messages->is_array()) {
      for (Json& message : *messages) {
        KnowledgeResult<Json> local = SourceRecordStore::localize(message, *paths_);
        if (!local) return local.error();
        message = std::move(local).value();
      }
    }
    return result;
  }

  // The renames that published the records are made durable before the import commits.
  KnowledgeStatus flush() const {
    // A payload with only deletes never sets paths_, and one without records leaves it empty.
    // Neither has written a record, so the folder is not even opened and need not exist.
    if (!paths_ || paths_->empty()) return {};
    // Syncing a directory needs a descriptor of the directory itself. O_NOFOLLOW refuses a
    // symbolic link as the last path component, and O_DIRECTORY refuses anything that is not a
    // folder.
    UniqueFd folder(::open(folderPath().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid() || ::fsync(folder.get()) != 0) {
      return syncBlobsNotPersisted();
    }
    return {};
  }

 private:
  std::string folderPath() const { return storeDirectory_ + "/source-records"; }

  std::string storeDirectory_;
  std::map<std::string, std::string> records_;
  // Digest to local file path. Unset means no upsert has come through yet; set but empty means the
  // first one has, and there were no records to write.
  std::optional<std::map<std::string, std::string>> paths_;
};

Json receipt(const std::string& device, std::int64_t previous, std::int64_t high,
             std::int64_t imported, std::int64_t deleted, bool replay) {
  return Json{{"source_device_id", device}, {"previous_revision", previous},
              {"high_watermark", high},     {"imported", imported},
              {"deleted", deleted},         {"replay", replay}};
}

}  // namespace

std::string importedSessionKey(const std::string& sourceDevice, const std::string& sourceKey) {
  std::string material = sourceDevice;
  // The zero byte keeps the two parts apart: without it, device "ab" with key "c" and device "a"
  // with key "bc" would hash the same material and share one session key.
  material.push_back('\0');
  material += sourceKey;
  return "sync:" + SQLiteDatabase::digest(material);
}

KnowledgeResult<Json> applySyncPayload(SQLiteDatabase& database, const Json& payload) {
  const Json* schema = member(payload, "schema");
  if (schema == nullptr || !schema->is_string() || *schema != "orvanel.sync.payload.v1") {
    return contractInvalid();
  }
  const Json* deviceValue = member(payload, "source_device_id");
  if (deviceValue == nullptr || !deviceValue->is_string() ||
      deviceValue->get_ref<const std::string&>().empty()) {
    return contractInvalid();
  }
  const std::string device = deviceValue->get<std::string>();
  const std::optional<std::int64_t> base = jsonTruncatedInteger(member(payload, "base_revision"));
  if (!base || *base < 0) return contractInvalid();
  const std::optional<std::int64_t> high = jsonTruncatedInteger(member(payload, "high_watermark"));
  if (!high || *high < 0) return contractInvalid();
  const Json* changes = member(payload, "changes");
  if (!arrayOfObjects(changes)) return contractInvalid();

  KnowledgeResult<std::optional<std::string>> own = database.metadata("device_id");
  if (!own) return own.error();
  // A store without a device id compares as the empty string, which cannot match because an empty
  // sending device was refused above.
  if (device == own.value().value_or("")) {
    return KnowledgeError{codes::kSelfSyncRejected, "A device cannot import its own sync bundle"};
  }
  // Both values are known to be non-negative here, so once this check passes, the later
  // subtraction of base from high can neither overflow nor go below zero.
  if (*high < *base) {
    return KnowledgeError{codes::kInvalidSyncPayload,
                          "Sync high watermark precedes its base revision"};
  }
  if (changes->size() > kMaximumPayloadChanges) {
    return KnowledgeError{codes::kInvalidSyncPayload, "Sync payload exceeds the 1000-change limit"};
  }

  KnowledgeResult<std::vector<SQLiteRow>> cursor = database.query(
      "SELECT last_revision FROM sync_cursors WHERE peer_device_id=?", {SQLiteValue::text(device)});
  if (!cursor) return cursor.error();
  // A device never imported from has no row and starts at 0, so its first payload must have base
  // 0.
  const std::int64_t prior = cursor.value().empty() ? 0 : cursor.value().front().int64("last_revision");
  // This must come before the base check. With the cursor at 12, a resent payload covering 5 to 10
  // has base 4 and would otherwise fail as a mismatch instead of being reported as a harmless
  // replay.
  if (*high <= prior) {  // without a cursor, prior is 0
    return receipt(device, prior, *high, 0, 0, true);
  }
  // The window has to start exactly at the cursor. With the cursor at 10, base 12 would skip
  // revisions 11 and 12, and base 8 with high 15 would apply 9 and 10 again; both are refused.
  if (*base != prior) {
    return KnowledgeError{codes::kSyncBaseMismatch,
                          "Sync bundle starts at revision " + std::to_string(*base) +
                              ", but this peer is at revision " + std::to_string(prior)};
  }

  // Every revision from base + 1 through the high watermark, each exactly once.
  std::vector<std::pair<std::int64_t, const Json*>> ordered;
  // The pointers refer into the payload's own array, which stays unchanged for the whole call.
  ordered.reserve(changes->size());
  for (const Json& change : *changes) {
    const std::optional<std::int64_t> revision = jsonTruncatedInteger(member(change, "revision"));
    if (!revision || *revision <= *base || *revision > *high) return invalidRevision();
    ordered.emplace_back(*revision, &change);
  }
  // The sender may list changes in any order; sorting makes the sequence check a simple walk and
  // fixes the order of application.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (static_cast<std::int64_t>(ordered.size()) != *high - *base) {
    return KnowledgeError{codes::kInvalidSyncSequence,
                          "Sync changes must contain every revision after the prior cursor "
                          "through the advertised high watermark"};
  }
  // The count alone does not rule out duplicates. For base 10 and high 13, revisions 11, 11, 13
  // pass the range and count checks, but index 1 holds 11 where 12 is due.
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    if (ordered[i].first != *base + static_cast<std::int64_t>(i) + 1) {
      return KnowledgeError{codes::kInvalidSyncSequence,
                            "Sync changes must contain every revision after the prior cursor "
                            "through the advertised high watermark"};
    }
  }

  PayloadRecords records(member(payload, "external_records"), database.storeDirectory());
  std::int64_t imported = 0;
  std::int64_t deleted = 0;
  // Revision order matters when a source key occurs more than once: an upsert at 11 followed by a
  // delete at 12 must leave no copy. Operations are validated only as they are reached, so an
  // error here can follow changes already written.
  for (const auto& [revision, change] : ordered) {
    const Json* operation = member(*change, "operation");
    const Json* sourceKey = member(*change, "source_key");
    if (operation == nullptr || !operation->is_string() || sourceKey == nullptr ||
        !sourceKey->is_string() || sourceKey->get_ref<const std::string&>().empty()) {
      return malformedSyncChange();
    }
    const std::string& key = sourceKey->get_ref<const std::string&>();
    if (*operation == "upsert") {
      const Json* session = member(*change, "session");
      const Json* digest = member(*change, "content_digest");
      if (session == nullptr || !session->is_object() || digest == nullptr || !digest->is_string()) {
        return malformedSyncChange();
      }
      Result<std::string> canonical = writeJson(*session);
      // The digest covers the session as shipped, so it is checked before localized() rewrites its
      // references. It is taken over the output of writeJson, which means the sender's digest must
      // rest on the same serialization.
      if (!canonical || SQLiteDatabase::digest(canonical.value()) != *digest) {
        return KnowledgeError{codes::kSyncDigestMismatch,
                              "A synced session failed integrity verification"};
      }
      const Json* lineageValue = member(*change, "lineage");
      const Json lineage =
          lineageValue != nullptr && lineageValue->is_object() ? *lineageValue : Json::object();
      KnowledgeResult<Json> local = records.localized(*session);
      if (!local) return local.error();
      if (KnowledgeStatus upserted =
              upsertImportedSession(database, device, key, local.value(), lineage);
          !upserted) {
        return upserted.error();
      }
      ++imported;
    } else if (*operation == "delete") {
      KnowledgeResult<std::int64_t> removed = deleteImportedSession(database, device, key);
      if (!removed) return removed.error();
      deleted += removed.value();
    } else {
      return KnowledgeError{codes::kInvalidSyncOperation,
                            "A sync change has an unsupported operation"};
    }
  }
  // Flushing comes before the cursor moves, so an import whose record folder could not be synced
  // returns an error without advancing it.
  if (KnowledgeStatus flushed = records.flush(); !flushed) return flushed.error();
  if (KnowledgeStatus advanced = database.execute(
          "INSERT OR REPLACE INTO sync_cursors(peer_device_id,last_revision,imported_at) "
          "VALUES(?,?,?)",
          {SQLiteValue::text(device), SQLiteValue::integer(*high),
           SQLiteValue::text(database.now())});
      !advanced) {
    return advanced.error();
  }
  // The base equals the prior cursor at this point, so it serves as the previous revision.
  return receipt(device, *base, *high, imported, deleted, false);
}

}  // namespace orvanel::knowledge
