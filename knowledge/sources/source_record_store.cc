// Finding, converting, reading and authenticating externalized source records.
#include "knowledge/sources/source_record_store.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>

#include "base/base64.h"
#include "base/json_members.h"
#include "base/sha256.h"
#include "base/unique_fd.h"
#include "knowledge/model/shared_errors.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge::SourceRecordStore {
namespace {

// Finds tagged source references in message JSON, rewrites them between machine-bound and portable
// form, and reads the bytes they name with digest checks. Parsing yields plain reference values
// without bounds checks; the two readers enforce the bounds before opening a file. One reader
// returns a whole record only after its hash matches, while the other streams chunks and gives its
// verdict at the end. Authentication and collection build on the whole-record reader, the first
// tracking progress in an account owned by the caller, the second gathering Base64 text by digest.
// Failures come back as error values.
KnowledgeError invalidReference() {
  return {codes::kInvalidSourceReference, "A source record reference has invalid bounds"};
}
KnowledgeError missing() {
  return {codes::kSourceRecordMissing, "A referenced source record is unavailable"};
}
KnowledgeError unsafe() {
  return {codes::kSourceRecordChanged, "A referenced source record is unsafe"};
}
KnowledgeError noLongerMatches() {
  return {codes::kSourceRecordChanged, "A referenced source record no longer matches its digest"};
}

// Tolerates any JSON shape by testing each level before going deeper. A true result proves that
// "payload" exists, which reference() relies on when it dereferences that member unchecked.
bool hasStorageTag(const Json& block) {
  const Json* payload = jsonMember(block, "payload");
  const Json* storage = payload ? jsonMember(*payload, "storage") : nullptr;
  return storage && storage->is_string() && storage->get<std::string>() == "source_record_v1";
}

std::optional<std::int64_t> numberOf(const Json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return jsonTruncatedInteger(value);
}

// Applies `change` to the "source" object of every referring block; writes "blocks" back.
template <typename Change>
KnowledgeResult<Json> rewriteSources(Json result, Change change) {
  // The array is moved out of the message, edited and moved back at the end. On an error the
  // half-edited message is dropped and only the error is returned. An object without a "blocks"
  // array ends up with an empty one.
  Json blocks = Json::array();
  if (result.is_object()) {
    if (auto list = result.find("blocks"); list != result.end() && list->is_array()) {
      blocks = std::move(*list);
    }
  }
  for (Json& block : blocks) {
    if (!hasStorageTag(block)) continue;
    Json& payload = block["payload"];
    // Only an error stops the rewrite; the bool itself is not looked at, so a callback returning
    // false simply leaves that block as it was.
    KnowledgeResult<bool> changed = change(payload);
    if (!changed) return changed.error();
  }
  if (result.is_object()) result["blocks"] = std::move(blocks);
  return result;
}

// The NUL separators keep neighbouring numbers apart: offset 12 with length 3 and offset 1 with
// length 23 would otherwise both read "123" after the same path.
std::string referenceKey(const SourceRecordReference& reference) {
  std::string key = reference.path;
  key += '\0';
  key += std::to_string(reference.offset);
  key += '\0';
  key += std::to_string(reference.length);
  key += '\0';
  key += reference.sha256;
  return key;
}

// Read-only, no final link, close-on-exec, non-blocking; a regular file of this user.
KnowledgeResult<std::pair<UniqueFd, struct stat>> openOwnedRegularFile(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  // Any failed open counts as missing, including a link in the last component or a denied
  // permission. The unsafe error is kept for files that did open but have the wrong type or owner.
  if (fd < 0) return missing();
  UniqueFd file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    return unsafe();
  }
  // The stat travels with the descriptor so that forEachAuthenticatedChunk can compare it with a
  // second one taken after reading.
  return std::pair<UniqueFd, struct stat>(std::move(file), info);
}

// Compares nanoseconds as well as seconds, so that two changes within the same second can still be
// told apart.
bool sameTimes(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

std::optional<SourceRecordReference> reference(const Json& block) {
  if (!hasStorageTag(block)) return std::nullopt;
  const Json* source = jsonMember(*jsonMember(block, "payload"), "source");
  if (source == nullptr || !source->is_object()) return std::nullopt;
  const Json* path = jsonMember(*source, "path");
  const Json* sha = jsonMember(*source, "sha256");
  const std::optional<std::int64_t> offset = numberOf(jsonMember(*source, "offset"));
  const std::optional<std::int64_t> length = numberOf(jsonMember(*source, "length"));
  // A tagged block with an incomplete or mistyped source yields no reference rather than an error,
  // so references() passes over it silently.
  if (!path || !path->is_string() || !sha || !sha->is_string() || !offset || !length) {
    return std::nullopt;
  }
  return SourceRecordReference{path->get<std::string>(), *offset, *length, sha->get<std::string>()};
}

std::vector<SourceRecordReference> references(const Json& message) {
  std::vector<SourceRecordReference> found;
  const Json* blocks = jsonMember(message, "blocks");
  if (blocks == nullptr || !blocks->is_array()) return found;
  for (const Json& block : *blocks) {
    if (std::optional<SourceRecordReference> one = reference(block)) found.push_back(*one);
  }
  return found;
}

Json portable(const Json& message) {
  KnowledgeResult<Json> result =
      rewriteSources(message, [](Json& payload) -> KnowledgeResult<bool> {
        Json* source = payload.contains("source") ? &payload["source"] : nullptr;
        if (source == nullptr || !source->is_object()) return false;
        // The path and offset mean something only on this machine; length and digest stay and
        // still identify the bytes. A source with offset 120 and length 50 leaves with offset 0,
        // length 50 and no path.
        source->erase("path");
        (*source)["offset"] = 0;
        return true;
      });
  // The callback returns no errors, and rewriteSources fails only when its callback does, so the
  // fallback to the unchanged message is a formality.
  return result ? std::move(result).value() : message;
}

KnowledgeResult<Json> localize(Json message, const std::map<std::string, std::string>& paths) {
  return rewriteSources(std::move(message), [&](Json& payload) -> KnowledgeResult<bool> {
    Json* source = payload.contains("source") ? &payload["source"] : nullptr;
    const Json* sha = source && source->is_object() ? jsonMember(*source, "sha256") : nullptr;
    // A missing source, a digest that is not a string and an unknown digest all end at
    // paths.end(), so one test below covers the three cases.
    auto found = sha && sha->is_string() ? paths.find(sha->get<std::string>()) : paths.end();
    if (found == paths.end()) {
      return syncBlobMissing();
    }
    (*source)["path"] = found->second;
    (*source)["offset"] = 0;
    return true;
  });
}

// Accepts only the lowercase spelling: 64 characters of "A" are valid hexadecimal but are refused.
bool isLowercaseSHA256(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

KnowledgeResult<std::string> read(const SourceRecordReference& reference,
                                  std::int64_t maximumBytes) {
  // A length of zero is refused, so an empty record cannot be referenced. The upper bound also
  // limits the buffer, which is allocated in full before the first read.
  if (reference.offset < 0 || reference.length < 1 || reference.length > maximumBytes) {
    return invalidReference();
  }
  KnowledgeResult<std::pair<UniqueFd, struct stat>> opened = openOwnedRegularFile(reference.path);
  if (!opened) return opened.error();
  const int fd = opened.value().first.get();
  std::string bytes(static_cast<std::size_t>(reference.length), '\0');
  std::int64_t total = 0;
  while (total < reference.length) {
    // pread takes an explicit position, so a short read resumes at offset + total without
    // depending on the descriptor's own file position.
    const ssize_t got =
        ::pread(fd, bytes.data() + total, static_cast<std::size_t>(reference.length - total),
                reference.offset + total);
    if (got < 0) {
      if (errno == EINTR) continue;
      return KnowledgeError{codes::kSourceRecordReadFailed,
                            "A referenced source record could not be read"};
    }
    if (got == 0) break;
    total += got;
  }
  // Reaching the end of the file early means it is shorter than the reference claims. With offset
  // 100, length 50 and a 120-byte file, total stops at 20 and the record is reported as changed.
  if (total < reference.length) return noLongerMatches();
  if (sha256(bytes) != reference.sha256) return noLongerMatches();
  return bytes;
}

KnowledgeStatus forEachAuthenticatedChunk(
    const SourceRecordReference& reference, std::int64_t chunkBytes,
    const std::function<KnowledgeStatus(std::string_view)>& body) {
  // The digest is checked for length only; a malformed one of 64 characters fails at the final
  // comparison, after the chunks have been delivered.
  if (reference.offset < 0 || reference.length < 1 || reference.length > kMaximumRecordBytes ||
      chunkBytes < 1 || chunkBytes > kMaximumChunkBytes || reference.sha256.size() != 64) {
    return invalidReference();
  }
  KnowledgeResult<std::pair<UniqueFd, struct stat>> opened = openOwnedRegularFile(reference.path);
  if (!opened) return opened.error();
  const int fd = opened.value().first.get();
  const struct stat before = opened.value().second;
  // Compares by subtraction, because offset + length could overflow. This refuses a file that is
  // too short before the body sees any chunk.
  if (before.st_size < reference.offset || before.st_size - reference.offset < reference.length) {
    return unsafe();
  }
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return unsafe();
  // The buffer never exceeds the record: length 10 with chunkBytes 4 gives chunks of 4, 4 and 2,
  // while length 3 needs a single 3-byte buffer.
  std::string buffer(static_cast<std::size_t>(std::min(reference.length, chunkBytes)), '\0');
  std::int64_t offset = reference.offset;
  std::int64_t remaining = reference.length;
  while (remaining > 0) {
    const std::int64_t want = std::min<std::int64_t>(remaining, buffer.size());
    ssize_t got;
    do {
      got = ::pread(fd, buffer.data(), static_cast<std::size_t>(want), offset);
    } while (got < 0 && errno == EINTR);
    // Unlike read(), a short pread is not resumed. The size was checked beforehand, so fewer bytes
    // than wanted is treated as a change to the file.
    if (got != want) {
      return KnowledgeError{codes::kSourceRecordChanged,
                            "A referenced source record changed while it was read"};
    }
    EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
    // The body runs before the digest is known, so a caller must hold back lasting effects until
    // the whole call succeeds. The view points into a buffer that the next chunk overwrites, so it
    // must not be kept. An error from the body ends the reading and is returned as it is.
    if (KnowledgeStatus handled = body(std::string_view(buffer.data(), got)); !handled) {
      return handled;
    }
    offset += got;
    remaining -= got;
  }
  unsigned char digestBytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digestBytes, &length);
  std::string hex;
  static const char kHex[] = "0123456789abcdef";
  // Each byte becomes two lowercase digits, high half first: 0x3f gives "3" and then "f". The
  // comparison below is plain text, so a reference with an uppercase digest does not match.
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digestBytes[i] >> 4];
    hex += kHex[digestBytes[i] & 15];
  }
  struct stat after {};
  // Size and both timestamps must be unchanged as well as the hash. Data appended to the file
  // during the read therefore fails the call even when the record's own bytes are intact.
  if (::fstat(fd, &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino ||
      after.st_size != before.st_size || !sameTimes(after.st_mtim, before.st_mtim) ||
      !sameTimes(after.st_ctim, before.st_ctim) || hex != reference.sha256) {
    return noLongerMatches();
  }
  return {};
}

KnowledgeStatus authenticate(const Json& message, SourceRecordAuthentication& account,
                             std::int64_t maximumRecordBytes, std::optional<MonotonicTime> deadline,
                             const Clock& clock) {
  if (maximumRecordBytes < 1 || maximumRecordBytes > kMaximumRecordBytes) {
    return KnowledgeError{codes::kInvalidSourceRecordLimit, "Source record limit is invalid"};
  }
  for (const SourceRecordReference& one : references(message)) {
    const std::string key = referenceKey(one);
    // Tested before the deadline, so records already in the account cost no read and cannot cause
    // a timeout.
    if (account.referenceKeys.contains(key)) continue;
    if (deadline && clock.monotonicNow() > *deadline) {
      return KnowledgeError{codes::kSourceRecordVerificationTimeout,
                            "Source record authentication exceeded its deadline"};
    }
    // Checked ahead of read(), which would report the same excess length as an invalid reference
    // instead of a record that is too large.
    if (one.length > maximumRecordBytes) {
      return KnowledgeError{codes::kSourceRecordTooLarge,
                            "A source record exceeds its per-record byte limit"};
    }
    KnowledgeResult<std::string> bytes = read(one, maximumRecordBytes);
    if (!bytes) return bytes.error();
    const std::int64_t size = static_cast<std::int64_t>(bytes.value().size());
    if (account.totalBytes > std::numeric_limits<std::int64_t>::max() - size) {
      return KnowledgeError{codes::kSourceRecordAccountingOverflow,
                            "Source record byte accounting overflowed"};
    }
    // The account changes only after the bytes are verified, so a failed record can be tried
    // again, while earlier ones of the same message stay counted. Bytes are added per reference
    // key: the same digest at two paths is one entry in digests but is counted twice in
    // totalBytes.
    account.referenceKeys.insert(key);
    account.digests.insert(one.sha256);
    account.totalBytes += size;
  }
  return {};
}

KnowledgeResult<std::map<std::string, std::string>> collect(const Json& session,
                                                            std::int64_t aggregateLimit) {
  std::map<std::string, std::string> records;
  std::int64_t total = 0;
  const Json* messages = jsonMember(session, "messages");
  if (messages == nullptr || !messages->is_array()) return records;
  for (const Json& message : *messages) {
    for (const SourceRecordReference& one : references(message)) {
      // The first reference to a digest decides which file is read; later ones are skipped and add
      // nothing to the total.
      if (records.contains(one.sha256)) continue;
      // The limit applies to raw bytes, not their larger Base64 form, and is tested on the claimed
      // length before the file is opened.
      if (one.length > kMaximumRecordBytes || total > aggregateLimit ||
          aggregateLimit - total < one.length) {
        return KnowledgeError{codes::kSourceRecordsTooLarge,
                              "Source records exceed their aggregate byte limit"};
      }
      KnowledgeResult<std::string> bytes = read(one, kMaximumRecordBytes);
      if (!bytes) return bytes.error();
      total += static_cast<std::int64_t>(bytes.value().size());
      records[one.sha256] = base64Encode(bytes.value());
    }
  }
  return records;
}

KnowledgeResult<Json> sourceRecords(const Json& session) {
  // The 50331648-byte total is lower than the 67108864-byte limit for one record, so a single
  // record between the two is refused here.
  KnowledgeResult<std::map<std::string, std::string>> records =
      collect(session, kAggregateRecordBytes);
  if (!records) return records.error();
  Json list = Json::array();
  for (const auto& [digest, data] : records.value()) {
    list.push_back(Json{{"sha256", digest}, {"data_base64", data}});
  }
  return list;
}

}  // namespace orvanel::knowledge::SourceRecordStore
