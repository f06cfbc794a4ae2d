// Rebuilding legacy metadata rows from the records a carrier's memory stream holds.
#include "knowledge/sync/legacy_metadata_sync.h"

#include <map>
#include <utility>

#include "base/json_reader.h"
#include "base/sha256.h"
#include "knowledge/memory/legacy_metadata_importer.h"
#include "knowledge/model/canonical_json.h"
#include "knowledge/sources/source_record_store.h"

namespace orvanel::knowledge::LegacyMetadataSync {
namespace {

constexpr std::string_view kEntryPrefix = "legacy-metadata-";
constexpr std::size_t kMaximumBodyBytes = 67108864;
constexpr std::size_t kMaximumTotalBytes = 268435456;
constexpr std::size_t kMaximumRows = 100000;
constexpr std::size_t kMaximumFieldBytes = 65536;
constexpr std::size_t kMaximumWorkFieldBytes = 4194304;
constexpr std::size_t kMaximumDiffBytes = 25165824;

KnowledgeError malformed() {
  return {"invalid_legacy_metadata_sync", "legacy metadata sync projection is malformed"};
}

std::string text(const Json& object, std::string_view key) {
  const Json* value = jsonMember(object, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// A string as itself, an integral number as its decimal text, anything else as "".
std::string scalar(const Json& object, std::string_view key) {
  const Json* value = jsonMember(object, key);
  if (value == nullptr) return {};
  if (value->is_string()) return value->get<std::string>();
  if (value->is_number_unsigned()) return std::to_string(value->get<std::uint64_t>());
  if (value->is_number_integer()) return std::to_string(value->get<std::int64_t>());
  return {};
}

bool within(std::initializer_list<const std::string*> texts, std::size_t maximum) {
  for (const std::string* value : texts) {
    if (value->size() > maximum) return false;
  }
  return true;
}

KnowledgeStatus requireHash(const std::string& hash, const std::string& kind, const Json& payload) {
  if (LegacyMetadataImporter::recordHash(kind, payload) != hash) {
    return KnowledgeError{"legacy_metadata_digest_mismatch", "synced legacy metadata hash is invalid"};
  }
  return {};
}

bool has(const Json& payload, std::string_view key) { return jsonMember(payload, key) != nullptr; }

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
  // (source digest, record hash) of each row, per list, grouped into sources at the end.
  std::vector<std::pair<std::string, std::string>> metadataSources, orderSources, projectSources,
      workSources, diffSources;

  for (const Json& entry : entries) {
    if (!entry.is_object() || entry.empty()) continue;
    const Json* id = jsonMember(entry, "id");
    if (id == nullptr || !id->is_string() ||
        !id->get_ref<const std::string&>().starts_with(kEntryPrefix)) {
      continue;
    }
    const Json* body = jsonMember(entry, "body");
    if (body == nullptr || !body->is_string()) return malformed();
    const std::string& bodyText = body->get_ref<const std::string&>();
    if (bodyText.size() > kMaximumBodyBytes || bodyText.size() > kMaximumTotalBytes - total) {
      return KnowledgeError{"legacy_metadata_too_large", "synced legacy metadata exceeds 256 MiB"};
    }
    total += bodyText.size();
    Result<Json> parsed = parseJsonDocument(bodyText);
    if (!parsed) return KnowledgeError{"knowledge_failed", parsed.error()};
    if (!parsed.value().is_object() && !parsed.value().is_array()) {
      return KnowledgeError{"knowledge_failed", "JSON text must be an object or an array"};
    }
    const Json& record = parsed.value();
    if (!record.is_object() || record.empty()) return malformed();
    const Json* schema = jsonMember(record, "schema");
    const Json* kindValue = jsonMember(record, "record_kind");
    const Json* hashValue = jsonMember(record, "record_hash");
    const Json* payloadValue = jsonMember(record, "payload");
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
    const Json* declared = jsonMember(record, "source_digest");
    const std::string sourceDigest =
        declared != nullptr && declared->is_string() &&
                SourceRecordStore::isLowercaseSHA256(declared->get_ref<const std::string&>())
            ? declared->get<std::string>()
            : sha256("sync-source:" + sourceDevice);
    const std::string payloadJSON = CanonicalJSON::payload(payload);

    if (recordKind == "session_metadata") {
      ImportedSessionMetadata row;
      if (has(payload, "title")) {
        row.kind = "title";
        row.provider = text(payload, "provider");
        row.sessionID = text(payload, "native_id");
        row.title = text(payload, "title");
        row.value = text(payload, "title");
        row.recordedAt = scalar(payload, "updated_at");
      } else if (has(payload, "tag")) {
        row.kind = "tag";
        row.provider = text(payload, "provider");
        row.sessionID = text(payload, "native_id");
        row.value = text(payload, "tag");
        row.recordedAt = scalar(payload, "created_at");
      } else if (has(payload, "native_id") && has(payload, "parent_native_id")) {
        row.kind = "lineage";
        row.provider = text(payload, "provider");
        row.sessionID = text(payload, "native_id");
        row.parentProvider = text(payload, "parent_provider");
        row.parentSessionID = text(payload, "parent_native_id");
        row.value = text(payload, "reason");
        row.recordedAt = scalar(payload, "created_at");
      } else if (has(payload, "parent_native_id") && has(payload, "intended_name")) {
        row.kind = "pending_fork";
        row.provider = text(payload, "parent_provider");
        row.sessionID = text(payload, "parent_native_id");
        row.title = scalar(payload, "intended_name");
        row.value = scalar(payload, "intended_reason");
        row.recordedAt = scalar(payload, "created_at");
      } else {
        return malformed();
      }
      if (KnowledgeStatus checked = requireHash(hash, "session." + row.kind, payload); !checked) {
        return checked.error();
      }
      row.hash = hash;
      row.payloadJSON = payloadJSON;
      row.sourceDigest = sourceDigest;
      batch.sessionMetadata.push_back(std::move(row));
      metadataSources.emplace_back(sourceDigest, hash);
    } else if (recordKind == "session_order") {
      ImportedSessionOrder row;
      std::string time;
      if (has(payload, "brand")) {
        row.kind = "gauge";
        time = text(payload, "ts");
      } else if (has(payload, "finished_at")) {
        row.kind = "finish";
        time = text(payload, "finished_at");
      } else if (has(payload, "audited_at")) {
        row.kind = "audit_report";
        time = text(payload, "audited_at");
      } else {
        return malformed();
      }
      row.sessionID = text(payload, "session");
      if (!within({&row.sessionID, &time}, kMaximumFieldBytes)) return malformed();
      if (KnowledgeStatus checked = requireHash(hash, "session_order." + row.kind, payload); !checked) {
        return checked.error();
      }
      row.hash = hash;
      row.recordedAt = time;
      row.payloadJSON = payloadJSON;
      row.sourceDigest = sourceDigest;
      batch.sessionOrder.push_back(std::move(row));
      orderSources.emplace_back(sourceDigest, hash);
    } else if (recordKind == "project") {
      if (KnowledgeStatus checked = requireHash(hash, "project", payload); !checked) {
        return checked.error();
      }
      ImportedProject row;
      row.projectID = scalar(payload, "id");
      row.name = text(payload, "name");
      row.path = text(payload, "folder_path");
      row.status = text(payload, "status");
      row.recordedAt = scalar(payload, "last_active");
      if (!within({&row.projectID, &row.name, &row.path, &row.status, &row.recordedAt},
                  kMaximumFieldBytes)) {
        return malformed();
      }
      row.hash = hash;
      row.payloadJSON = payloadJSON;
      row.sourceDigest = sourceDigest;
      batch.projects.push_back(std::move(row));
      projectSources.emplace_back(sourceDigest, hash);
    } else if (recordKind == "work") {
      if (KnowledgeStatus checked = requireHash(hash, "work", payload); !checked) {
        return checked.error();
      }
      ImportedWorkRecord row;
      row.title = text(payload, "title");
      row.projectPath = text(payload, "source_path");
      row.body = text(payload, "content");
      const std::string entryType = text(payload, "entry_type");
      row.createdAt = scalar(payload, "created_at");
      row.updatedAt = scalar(payload, "updated_at");
      if (entryType != "summary" && entryType != "template") return malformed();
      if (!within({&row.title, &row.projectPath, &row.body, &row.createdAt, &row.updatedAt},
                  kMaximumWorkFieldBytes)) {
        return malformed();
      }
      row.hash = hash;
      row.workID = "legacy-work-" + hash;
      row.status = entryType == "summary" ? "complete" : "template";
      row.payloadJSON = payloadJSON;
      row.sourceDigest = sourceDigest;
      batch.workRecords.push_back(std::move(row));
      workSources.emplace_back(sourceDigest, hash);
    } else if (recordKind == "work_diff") {
      if (KnowledgeStatus checked = requireHash(hash, "work_diff", payload); !checked) {
        return checked.error();
      }
      ImportedWorkDiff row;
      row.diffID = scalar(payload, "id");
      row.repositoryPath = text(payload, "git_repo_path");
      row.absolutePath = text(payload, "abs_path");
      row.relativePath = text(payload, "rel_path");
      row.sessionID = scalar(payload, "ai_session_id");
      row.content = text(payload, "diff_content");
      row.recordedAt = scalar(payload, "ts");
      if (row.recordedAt.empty()) row.recordedAt = scalar(payload, "created_at");
      if (!within({&row.diffID, &row.repositoryPath, &row.absolutePath, &row.relativePath,
                   &row.sessionID},
                  kMaximumFieldBytes)) {
        return malformed();
      }
      if (row.content.size() > kMaximumDiffBytes) {
        return KnowledgeError{"legacy_metadata_record_too_large", "synced work diff is too large"};
      }
      row.hash = hash;
      row.payloadJSON = payloadJSON;
      row.sourceDigest = sourceDigest;
      batch.workDiffs.push_back(std::move(row));
      diffSources.emplace_back(sourceDigest, hash);
    } else {
      return malformed();
    }
  }

  const std::size_t rows = batch.sessionMetadata.size() + batch.sessionOrder.size() +
                           batch.projects.size() + batch.workRecords.size() + batch.workDiffs.size();
  if (rows > kMaximumRows) {
    return KnowledgeError{"legacy_metadata_too_many_records",
                          "synced legacy metadata has too many records"};
  }
  std::map<std::string, SourceGroup> groups;
  auto group = [&](const std::vector<std::pair<std::string, std::string>>& list,
                   const std::string& kind) {
    for (const auto& [digest, hash] : list) {
      SourceGroup& found = groups[digest + std::string(1, '\0') + kind];
      found.digest = digest;
      found.kind = kind;
      found.hashes.push_back(hash);
    }
  };
  group(metadataSources, "session_metadata");
  group(orderSources, "session_order");
  group(projectSources, "projects");
  group(workSources, "work_summaries");
  group(diffSources, "work_diffs");
  for (auto& [key, found] : groups) {
    LegacyMetadataSource source;
    source.digest = found.digest;
    source.kind = found.kind;
    source.recordCount = static_cast<std::int64_t>(found.hashes.size());
    source.recordsDigest = LegacyMetadataImporter::aggregate(std::move(found.hashes));
    batch.sources.push_back(std::move(source));
  }
  return batch;
}

}  // namespace orvanel::knowledge::LegacyMetadataSync
