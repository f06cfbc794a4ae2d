// SourceRecordStore: the raw transcript records that canonical blocks reference instead
// of storing them. Finds references in canonical message dictionaries, converts them
// between their local form (a path and offset on this machine) and their portable form
// (length and SHA-256 only), reads referenced bytes with length and digest verification,
// and keeps records that arrive from peers in the blob store "source-records" of the
// knowledge home (one owner-only file per record, named by its SHA-256). Stateless; every
// failure is a KnowledgeError value.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "knowledge/indexing/knowledge_index_deadline.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/model/source_record_reference.h"

namespace orvanel::knowledge {

// The running account of a caller that authenticates many messages.
struct SourceRecordAuthentication {
  std::set<std::string> digests;
  std::set<std::string> referenceKeys;  // path, offset, length, sha256 joined by NUL
  std::int64_t totalBytes = 0;
};

namespace SourceRecordStore {

inline constexpr std::int64_t kMaximumRecordBytes = 67108864;
inline constexpr std::int64_t kMaximumChunkBytes = 4194304;
inline constexpr std::int64_t kAggregateRecordBytes = 50331648;

// The reference of a block dictionary whose payload has storage "source_record_v1" and a
// well-typed "source"; nothing otherwise. No bounds are checked.
std::optional<SourceRecordReference> reference(const Json& block);
// One reference per referring block of the message, in block order.
std::vector<SourceRecordReference> references(const Json& message);
// The message with every reference without "path" and with offset 0.
Json portable(const Json& message);
// The message with every reference pointed at paths[sha256], offset 0. sync_blob_missing
// "A synced message references an unavailable external record" when a referring block's
// digest is not in `paths`. A message handed over is rewritten where it lies.
KnowledgeResult<Json> localize(Json message, const std::map<std::string, std::string>& paths);
bool isLowercaseSHA256(std::string_view text);

// The whole record, verified. The file is opened read-only without following a final
// link or blocking and must be a regular file of the effective user. Errors:
// invalid_source_reference, source_record_missing (cannot be opened),
// source_record_changed "A referenced source record is unsafe" (type or owner),
// source_record_read_failed, source_record_changed "... no longer matches its digest".
KnowledgeResult<std::string> read(const SourceRecordReference& reference,
                                  std::int64_t maximumBytes);

// Calls `body` with each chunk of the record in file order; the chunks count as verified
// only when the call returns without error (length, digest and file identity checked
// after the last chunk).
KnowledgeStatus forEachAuthenticatedChunk(
    const SourceRecordReference& reference, std::int64_t chunkBytes,
    const std::function<KnowledgeStatus(std::string_view)>& body);

// Reads and verifies each referenced record of the message not yet in the account.
// source_record_verification_timeout once `clock`'s monotonic time reads past `deadline`
// before a record that is still to be read.
KnowledgeStatus authenticate(const Json& message, SourceRecordAuthentication& account,
                             std::int64_t maximumRecordBytes, std::optional<MonotonicTime> deadline,
                             const Clock& clock);

// SHA-256 to Base64 of every distinct record referenced by the session's "messages".
// source_records_too_large "Source records exceed their aggregate byte limit".
KnowledgeResult<std::map<std::string, std::string>> collect(const Json& session,
                                                            std::int64_t aggregateLimit);
// [{"sha256", "data_base64"}] ordered by digest, one per distinct record.
KnowledgeResult<Json> sourceRecords(const Json& session);

// --- Blob store (source_record_blobs.cc) ---

// Verifies the Base64 records, writes the new ones into storeDirectory/source-records and
// points the session's references at them. Every "source_record_v1" reference of the
// session must name a digest among the records (else sync_blob_missing, before anything
// is written). An empty record map returns the session unchanged.
KnowledgeResult<Json> materialize(const Json& session,
                                  const std::map<std::string, std::string>& encodedRecords,
                                  const std::string& storeDirectory, std::int64_t aggregateLimit);
// The bytes of an existing blob, whose mode becomes 0600. sync_blob_unsafe,
// blob_permissions_failed, sync_blob_too_large.
KnowledgeResult<std::string> readExisting(const std::string& path, std::int64_t maximumBytes);
bool pathExistsNoFollow(const std::string& path);
// A staged, flushed, 0600 file renamed over `destination` (no folder flush).
KnowledgeStatus writePrivateAtomically(std::string_view bytes, const std::string& destination);


}  // namespace SourceRecordStore
}  // namespace orvanel::knowledge
