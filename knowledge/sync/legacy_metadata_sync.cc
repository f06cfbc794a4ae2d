// Rebuilding legacy metadata rows from the records a carrier's memory stream holds.
#include "knowledge/sync/legacy_metadata_sync.h"

#include <map>
#include <utility>

#include "base/json_members.h"
#include "base/json_reader.h"
#include "base/sha256.h"
#include "knowledge/memory/legacy_metadata_importer.h"
#include "knowledge/model/canonical_json.h"
#include "knowledge/sources/source_record_store.h"

namespace orvanel::knowledge::LegacyMetadataSync {
namespace {

// Turns the entries of a synced memory stream into one batch of typed rows, without writing to the
// database. Each entry passes the same path: its id prefix selects it, its body is parsed and its
// envelope checked, a table picks the decoder for its record kind, and the decoder appends a row
// to that kind's list in the batch. A record's hash is checked against its payload before its row
// is added, either by the main loop or by the reader that works out the exact kind. A parallel
// list of row sources is grouped at the end into per-source counts and digests. The first error
// discards the whole batch.
constexpr std::string_view kEntryPrefix = "legacy-metadata-";
// 64 MiB for the body of one entry, measured before it is parsed.
constexpr std::size_t kMaximumBodyBytes = 67108864;
// 256 MiB for all accepted bodies together, which is exactly four bodies of the largest size.
constexpr std::size_t kMaximumTotalBytes = 268435456;
// Counted over all five row lists together, once every entry is decoded.
constexpr std::size_t kMaximumRows = 100000;
// 64 KiB per field, in bytes and not characters.
constexpr std::size_t kMaximumFieldBytes = 65536;
// 4 MiB, wider than the common field limit because a work record's whole body is one of these
// fields.
constexpr std::size_t kMaximumWorkFieldBytes = 4194304;
// 24 MiB, for the diff text alone; going over it has its own error code.
constexpr std::size_t kMaximumDiffBytes = 25165824;

// The one answer to a wrong shape, whichever check found it; hash mismatches and size limits have
// codes of their own.
KnowledgeError malformed() {
  return {codes::kInvalidLegacyMetadataSync, "legacy metadata sync projection is malformed"};
}

// A string as itself, an integral number as its decimal text, anything else as "".
std::string scalar(const Json& object, std::string_view key) {
  const Json* value = jsonMember(object, key);
  if (value == nullptr) return {};
  if (value->is_string()) return value->get<std::string>();
  // Tested before the signed case, which also accepts unsigned numbers: 18446744073709551615 keeps
  // its digits here but would not fit an int64.
  if (value->is_number_unsigned()) return std::to_string(value->get<std::uint64_t>());
  if (value->is_number_integer()) return std::to_string(value->get<std::int64_t>());
  // A number held as floating point ends here too, even a whole one, as do booleans, objects and
  // arrays.
  return {};
}

// The limit is inclusive: a text of exactly `maximum` bytes passes. Pointers are taken because an
// initializer list of strings would copy every text.
bool within(std::initializer_list<const std::string*> texts, std::size_t maximum) {
  for (const std::string* value : texts) {
    if (value->size() > maximum) return false;
  }
  return true;
}

// Recomputes the hash from the kind and the payload and compares it with the one the record
// declares, so the kind has to be settled before this is called.
KnowledgeStatus requireHash(const std::string& hash, const std::string& kind, const Json& payload) {
  if (LegacyMetadataImporter::recordHash(kind, payload) != hash) {
    return KnowledgeError{codes::kLegacyMetadataDigestMismatch,
                          "synced legacy metadata hash is invalid"};
  }
  return {};
}

// Tests only that the member is there, whatever its type; the readers use it to tell payload
// shapes apart.
bool has(const Json& payload, std::string_view key) { return jsonMember(payload, key) != nullptr; }

// One record of the memory stream, checked: its hash, payload and the source it came from.
struct SyncedRecord {
  // References into the current pass of decode()'s loop, valid only until the decoder returns; a
  // row must copy what it keeps.
  const std::string& hash;
  const Json& payload;
  const std::string& payloadJSON;
  const std::string& sourceDigest;
};

// Each reader below makes the row of one record kind from the payload; a session kind
// checks the record's hash itself, once the payload has named the hash kind. What every
// kind's row shares (the record's hash, canonical payload and source) is filled in by
// decodeInto.

// The row of a title, tag, lineage or pending fork of a session.
KnowledgeResult<ImportedSessionMetadata> readSessionMetadata(const SyncedRecord& record) {
  const Json& payload = record.payload;
  ImportedSessionMetadata row;
  // The payload does not name its kind, so its members decide and the first match wins: one with
  // both "title" and "tag" becomes a title row. The order of these branches is therefore part of
  // the format.
  if (has(payload, "title")) {
    row.kind = "title";
    row.provider = jsonStringOr(payload, "provider", "");
    row.sessionID = jsonStringOr(payload, "native_id", "");
    row.title = jsonStringOr(payload, "title", "");
    row.value = jsonStringOr(payload, "title", "");
    row.recordedAt = scalar(payload, "updated_at");
  } else if (has(payload, "tag")) {
    row.kind = "tag";
    row.provider = jsonStringOr(payload, "provider", "");
    row.sessionID = jsonStringOr(payload, "native_id", "");
    row.value = jsonStringOr(payload, "tag", "");
    row.recordedAt = scalar(payload, "created_at");
  } else if (has(payload, "native_id") && has(payload, "parent_native_id")) {
    row.kind = "lineage";
    row.provider = jsonStringOr(payload, "provider", "");
    row.sessionID = jsonStringOr(payload, "native_id", "");
    row.parentProvider = jsonStringOr(payload, "parent_provider", "");
    row.parentSessionID = jsonStringOr(payload, "parent_native_id", "");
    row.value = jsonStringOr(payload, "reason", "");
    row.recordedAt = scalar(payload, "created_at");
  } else if (has(payload, "parent_native_id") && has(payload, "intended_name")) {
    // Reached only without the lineage pair, so there is no "native_id" here: the fork has no
    // session of its own yet, and the row is filed under the parent's provider and id.
    row.kind = "pending_fork";
    row.provider = jsonStringOr(payload, "parent_provider", "");
    row.sessionID = jsonStringOr(payload, "parent_native_id", "");
    row.title = scalar(payload, "intended_name");
    row.value = scalar(payload, "intended_reason");
    row.recordedAt = scalar(payload, "created_at");
  } else {
    return malformed();
  }
  // The kind found above becomes part of the hash kind, for example "session.pending_fork". A
  // payload put in the wrong branch would be hashed under another kind than its sender used.
  if (KnowledgeStatus checked = requireHash(record.hash, "session." + row.kind, payload);
      !checked) {
    return checked.error();
  }
  return row;
}

// The row of a gauge, finish or audit report of a session.
KnowledgeResult<ImportedSessionOrder> readSessionOrder(const SyncedRecord& record) {
  const Json& payload = record.payload;
  ImportedSessionOrder row;
  std::string time;
  // As with session metadata, the first member found decides the kind, and each kind keeps its
  // time under a different name.
  if (has(payload, "brand")) {
    row.kind = "gauge";
    time = jsonStringOr(payload, "ts", "");
  } else if (has(payload, "finished_at")) {
    row.kind = "finish";
    time = jsonStringOr(payload, "finished_at", "");
  } else if (has(payload, "audited_at")) {
    row.kind = "audit_report";
    time = jsonStringOr(payload, "audited_at", "");
  } else {
    return malformed();
  }
  row.sessionID = jsonStringOr(payload, "session", "");
  // Runs before the hash check, so an overlong field is reported as malformed whether or not the
  // hash matches.
  if (!within({&row.sessionID, &time}, kMaximumFieldBytes)) return malformed();
  if (KnowledgeStatus checked = requireHash(record.hash, "session_order." + row.kind, payload);
      !checked) {
    return checked.error();
  }
  row.recordedAt = time;
  return row;
}

// The row of a project.
KnowledgeResult<ImportedProject> readProject(const SyncedRecord& record) {
  const Json& payload = record.payload;
  ImportedProject row;
  // No hash check here: the table gives this kind a fixed hash kind, so decode() has already
  // checked the record. The same holds for the two work readers below.
  row.projectID = scalar(payload, "id");
  row.name = jsonStringOr(payload, "name", "");
  row.path = jsonStringOr(payload, "folder_path", "");
  row.status = jsonStringOr(payload, "status", "");
  row.recordedAt = scalar(payload, "last_active");
  if (!within({&row.projectID, &row.name, &row.path, &row.status, &row.recordedAt},
              kMaximumFieldBytes)) {
    return malformed();
  }
  return row;
}

// The row of a work summary or template.
KnowledgeResult<ImportedWorkRecord> readWork(const SyncedRecord& record) {
  const Json& payload = record.payload;
  ImportedWorkRecord row;
  row.title = jsonStringOr(payload, "title", "");
  row.projectPath = jsonStringOr(payload, "source_path", "");
  row.body = jsonStringOr(payload, "content", "");
  const std::string entryType = jsonStringOr(payload, "entry_type", "");
  row.createdAt = scalar(payload, "created_at");
  row.updatedAt = scalar(payload, "updated_at");
  // Only these two entry types are known, which lets the status below treat everything that is not
  // a summary as a template.
  if (entryType != "summary" && entryType != "template") return malformed();
  if (!within({&row.title, &row.projectPath, &row.body, &row.createdAt, &row.updatedAt},
              kMaximumWorkFieldBytes)) {
    return malformed();
  }
  // Derived from the record's hash, so the same record gets the same work id on every import.
  row.workID = "legacy-work-" + record.hash;
  row.status = entryType == "summary" ? "complete" : "template";
  return row;
}

// The row of a work diff.
KnowledgeResult<ImportedWorkDiff> readWorkDiff(const SyncedRecord& record) {
  const Json& payload = record.payload;
  ImportedWorkDiff row;
  row.diffID = scalar(payload, "id");
  row.repositoryPath = jsonStringOr(payload, "git_repo_path", "");
  row.absolutePath = jsonStringOr(payload, "abs_path", "");
  row.relativePath = jsonStringOr(payload, "rel_path", "");
  row.sessionID = scalar(payload, "ai_session_id");
  row.content = jsonStringOr(payload, "diff_content", "");
  row.recordedAt = scalar(payload, "ts");
  // Applies when "ts" is missing, is an empty string, or is of a type that scalar() turns into "".
  if (row.recordedAt.empty()) row.recordedAt = scalar(payload, "created_at");
  if (!within(
          {&row.diffID, &row.repositoryPath, &row.absolutePath, &row.relativePath, &row.sessionID},
          kMaximumFieldBytes)) {
    return malformed();
  }
  if (row.content.size() > kMaximumDiffBytes) {
    return KnowledgeError{codes::kLegacyMetadataRecordTooLarge, "synced work diff is too large"};
  }
  return row;
}

// Adds the row `read` makes of the record, with the record's hash, canonical payload and
// source, to the batch's list `rows`.
template <auto read, auto rows>
KnowledgeStatus decodeInto(const SyncedRecord& record, LegacyMetadataBatch& batch) {
  // When the reader fails, the batch is left as it was; the shared fields are set only on a row
  // that was read.
  auto row = read(record);
  if (!row) return row.error();
  row.value().hash = record.hash;
  row.value().payloadJSON = record.payloadJSON;
  row.value().sourceDigest = record.sourceDigest;
  (batch.*rows).push_back(std::move(row).value());
  return {};
}

// A record kind: its name in a synced record, the source kind its rows are grouped under,
// the hash kind its record's hash is checked against before anything else (empty when
// the payload names it and the reader checks it), and the decoder that adds its row to
// the batch.
struct RecordKind {
  std::string_view recordKind;
  std::string_view sourceKind;
  std::string_view hashKind;
  KnowledgeStatus (*decode)(const SyncedRecord& record, LegacyMetadataBatch& batch);
};

// A new kind needs a reader, a list in the batch, an entry here and its list added to the row
// count in decode(). The first two entries leave the hash kind empty because their readers must
// look at the payload to know it.
constexpr RecordKind kRecordKinds[] = {
    {"session_metadata", "session_metadata", "",
     decodeInto<readSessionMetadata, &LegacyMetadataBatch::sessionMetadata>},
    {"session_order", "session_order", "",
     decodeInto<readSessionOrder, &LegacyMetadataBatch::sessionOrder>},
    {"project", "projects", "project", decodeInto<readProject, &LegacyMetadataBatch::projects>},
    {"work", "work_summaries", "work", decodeInto<readWork, &LegacyMetadataBatch::workRecords>},
    {"work_diff", "work_diffs", "work_diff",
     decodeInto<readWorkDiff, &LegacyMetadataBatch::workDiffs>},
};

// Matches the whole name exactly; nullptr means an unknown kind, which decode() rejects.
const RecordKind* recordKindNamed(std::string_view name) {
  for (const RecordKind& kind : kRecordKinds) {
    if (kind.recordKind == name) return &kind;
  }
  return nullptr;
}

// A decoded row's source: its kind, digest and record hash.
struct RowSource {
  // A view is enough here since it points at a literal of the constant table; the digest and hash
  // are copies because their originals end with each loop pass.
  std::string_view kind;
  std::string digest;
  std::string hash;
};

// All rows that share one digest and one source kind, their hashes in stream order.
struct SourceGroup {
  std::string digest;
  std::string kind;
  std::vector<std::string> hashes;
};

}  // namespace

KnowledgeResult<LegacyMetadataBatch> decode(const std::vector<Json>& entries,
                                            const std::string& sourceDevice) {
  LegacyMetadataBatch batch;
  std::size_t total = 0;
  // The source of each row, grouped into sources at the end.
  std::vector<RowSource> sources;

  for (const Json& entry : entries) {
    if (!entry.is_object() || entry.empty()) continue;
    const Json* id = jsonMember(entry, "id");
    // Entries of other kinds share the stream and are passed over. Once the prefix matches, any
    // defect fails the whole decode instead of skipping the entry.
    if (id == nullptr || !id->is_string() ||
        !id->get_ref<const std::string&>().starts_with(kEntryPrefix)) {
      continue;
    }
    const Json* body = jsonMember(entry, "body");
    if (body == nullptr || !body->is_string()) return malformed();
    const std::string& bodyText = body->get_ref<const std::string&>();
    // `total` never passes the maximum, so the subtraction cannot wrap. With 260000000 bytes
    // already taken, a body of up to 8435456 still fits.
    if (bodyText.size() > kMaximumBodyBytes || bodyText.size() > kMaximumTotalBytes - total) {
      return KnowledgeError{codes::kLegacyMetadataTooLarge,
                            "synced legacy metadata exceeds 256 MiB"};
    }
    total += bodyText.size();
    Result<Json> parsed = parseJsonDocument(bodyText);
    if (!parsed) return KnowledgeError{codes::kKnowledgeFailed, parsed.error()};
    // A bare string or number is refused here with the general code; an array gets past this test
    // and is refused as malformed just below.
    if (!parsed.value().is_object() && !parsed.value().is_array()) {
      return KnowledgeError{codes::kKnowledgeFailed, "JSON text must be an object or an array"};
    }
    const Json& record = parsed.value();
    if (!record.is_object() || record.empty()) return malformed();
    const Json* schema = jsonMember(record, "schema");
    const Json* kindValue = jsonMember(record, "record_kind");
    const Json* hashValue = jsonMember(record, "record_hash");
    const Json* payloadValue = jsonMember(record, "payload");
    // The order matters: each type test stands before the read that relies on it. The entry's id
    // must be the prefix followed by the record's own hash, which ties the outer entry to the
    // record inside its body.
    if (schema == nullptr || *schema != "orvanel.legacy-metadata-record.v1" || kindValue == nullptr ||
        !kindValue->is_string() || hashValue == nullptr || !hashValue->is_string() ||
        !SourceRecordStore::isLowercaseSHA256(hashValue->get_ref<const std::string&>()) ||
        id->get_ref<const std::string&>() != std::string(kEntryPrefix) + hashValue->get<std::string>() ||
        payloadValue == nullptr || !payloadValue->is_object()) {
      return malformed();
    }
    const std::string hash = hashValue->get<std::string>();
    const std::string recordKind = kindValue->get<std::string>();
    const Json& payload = *payloadValue;
    // A missing or badly formed source digest is no error: a digest made from the sending device's
    // id stands in, so all such records of one device share a source.
    const Json* declared = jsonMember(record, "source_digest");
    const std::string sourceDigest =
        declared != nullptr && declared->is_string() &&
                SourceRecordStore::isLowercaseSHA256(declared->get_ref<const std::string&>())
            ? declared->get<std::string>()
            : sha256("sync-source:" + sourceDevice);
    const std::string payloadJSON = CanonicalJSON::payload(payload);

    const RecordKind* kind = recordKindNamed(recordKind);
    if (kind == nullptr) return malformed();
    // A kind with a fixed hash kind is checked before its decoder runs; for the others the reader
    // does it.
    if (!kind->hashKind.empty()) {
      if (KnowledgeStatus checked = requireHash(hash, std::string(kind->hashKind), payload); !checked) {
        return checked.error();
      }
    }
    const SyncedRecord synced{hash, payload, payloadJSON, sourceDigest};
    if (KnowledgeStatus decoded = kind->decode(synced, batch); !decoded) return decoded.error();
    // Added only after the decoder succeeded, so this list has exactly one element for each row in
    // the batch.
    sources.push_back({kind->sourceKind, sourceDigest, hash});
  }

  const std::size_t rows = batch.sessionMetadata.size() + batch.sessionOrder.size() +
                           batch.projects.size() + batch.workRecords.size() + batch.workDiffs.size();
  if (rows > kMaximumRows) {
    return KnowledgeError{codes::kLegacyMetadataTooManyRecords,
                          "synced legacy metadata has too many records"};
  }
  std::map<std::string, SourceGroup> groups;
  for (const RowSource& row : sources) {
    const std::string kind(row.kind);
    // The map key is the digest, a NUL and the kind: one digest with both "projects" and
    // "work_diffs" rows gives two groups. Being ordered, the map yields the sources by digest and
    // then kind, whatever the order of the entries.
    SourceGroup& found = groups[row.digest + std::string(1, '\0') + kind];
    found.digest = row.digest;
    found.kind = kind;
    found.hashes.push_back(row.hash);
  }
  for (auto& [key, found] : groups) {
    LegacyMetadataSource source;
    source.digest = found.digest;
    source.kind = found.kind;
    // Must be read before the next statement moves the hashes away.
    source.recordCount = static_cast<std::int64_t>(found.hashes.size());
    source.recordsDigest = LegacyMetadataImporter::aggregate(std::move(found.hashes));
    batch.sources.push_back(std::move(source));
  }
  return batch;
}

}  // namespace orvanel::knowledge::LegacyMetadataSync
