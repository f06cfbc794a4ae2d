// The blob store of records that arrived from peers: verified, content-addressed,
// owner-only files in "source-records" of the knowledge home.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/base64.h"
#include "base/random_uuid.h"
#include "base/sha256.h"
#include "base/unique_fd.h"
#include "knowledge/model/shared_errors.h"
#include "knowledge/sources/source_record_store.h"
#include "knowledge/store/private_store_files.h"

namespace orvanel::knowledge::SourceRecordStore {
namespace {

// Turns Base64 records shipped by a peer into local blob files and points a session's references
// at them. The materialize step first confirms that the references are covered by the shipped
// records, then decodes, size-checks and hashes each record before its file is touched. A blob
// already on disk is read back and hashed again; a new one is staged beside its final name and
// renamed into place. The map from digest to blob path built along the way is what localize later
// uses to rewrite the messages. Nothing is kept in memory between calls.
KnowledgeError digestMismatch() {
  return {codes::kSyncBlobDigestMismatch, "An external sync record failed integrity verification"};
}

// Every "source_record_v1" block of the session must name a digest among the records.
bool everyReferenceIsShipped(const Json& session,
                             const std::map<std::string, std::string>& records) {
  // A session without a message array has nothing to resolve, so it passes. Malformed messages and
  // blocks further down are likewise skipped, because only a tagged payload can carry a reference.
  if (!session.is_object() || !session.contains("messages")) return true;
  const Json& messages = session["messages"];
  if (!messages.is_array()) return true;
  for (const Json& message : messages) {
    if (!message.is_object() || !message.contains("blocks") || !message["blocks"].is_array()) {
      continue;
    }
    for (const Json& block : message["blocks"]) {
      if (!block.is_object() || !block.contains("payload")) continue;
      const Json& payload = block["payload"];
      if (!payload.is_object() || !payload.contains("storage") ||
          payload["storage"] != "source_record_v1") {
        continue;
      }
      const Json* source = payload.contains("source") ? &payload["source"] : nullptr;
      // Once a payload carries the storage tag, a missing source or a digest that is not a string
      // counts as unshipped. One such block refuses the whole session.
      if (source == nullptr || !source->is_object() || !source->contains("sha256") ||
          !(*source)["sha256"].is_string() ||
          !records.contains((*source)["sha256"].get<std::string>())) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// Uses lstat, so a symbolic link counts as present even when its target is gone. In materialize
// such a name therefore goes to readExisting, which refuses links, instead of being replaced by a
// rename.
bool pathExistsNoFollow(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

KnowledgeResult<std::string> readExisting(const std::string& path, std::int64_t maximumBytes) {
  const KnowledgeError unsafeBlob{codes::kSyncBlobUnsafe,
                                  "A local sync record is not a safe regular file"};
  int fd;
  do {
    // O_NOFOLLOW makes a link in the last component fail the open, and O_NONBLOCK keeps a FIFO
    // from stalling it. Every open failure except EINTR, which is retried, gives the same unsafe
    // error.
    fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return unsafeBlob;
  UniqueFd file(fd);
  struct stat info {};
  // The checks run on the open descriptor, not the path, so they describe the very file that is
  // read below even if the name is replaced meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    return unsafeBlob;
  }
  if (::fchmod(fd, 0600) != 0) {
    return KnowledgeError{codes::kBlobPermissionsFailed, "Could not secure an imported sync blob"};
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return KnowledgeError{codes::kSyncBlobReadFailed, "Could not read a local sync record"};
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    // Tested after each append, so the string can overshoot the limit by at most one 65536-byte
    // buffer before the call fails. A file of exactly maximumBytes is accepted.
    if (static_cast<std::int64_t>(bytes.size()) > maximumBytes) {
      return KnowledgeError{codes::kSyncBlobTooLarge, "A local sync record exceeds its byte limit"};
    }
  }
  return bytes;
}

KnowledgeStatus writePrivateAtomically(std::string_view bytes, const std::string& destination) {
  // Splits "/x/ab" into parent "/x" and name "ab"; for "/ab" the slash is at index 0 and the
  // parent becomes "/".
  const std::size_t slash = destination.find_last_of('/');
  const std::string parent = slash == 0 ? "/" : destination.substr(0, slash);
  const std::string name = destination.substr(slash + 1);
  // Creation, rename and cleanup all go through this descriptor, so they stay in one directory
  // even if its path is changed midway. Staging in the destination's own directory also keeps the
  // rename within one file system, which atomic replacement needs.
  const int directoryFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directoryFd < 0) {
    return KnowledgeError{codes::kSyncBlobUnsafe, "Could not bind the sync blob directory"};
  }
  UniqueFd directory(directoryFd);
  const std::string temporary = "." + name + "." + randomUuid(UuidLetters::upper).value_or("") + ".tmp";
  // O_EXCL makes a name that already exists an error, so a staging file left by another writer is
  // never reused or overwritten.
  const int fileFd = ::openat(directoryFd, temporary.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fileFd < 0) {
    return KnowledgeError{codes::kSyncBlobWriteFailed, "Could not create a private sync blob"};
  }
  UniqueFd file(fileFd);
  // Shared exit for failures after the staging file exists: it closes the descriptor and removes
  // the file, so no partial data remains under the temporary name.
  auto fail = [&](const char* message) -> KnowledgeStatus {
    file.reset();
    ::unlinkat(directoryFd, temporary.c_str(), 0);
    return KnowledgeError{codes::kSyncBlobWriteFailed, message};
  };
  std::size_t written = 0;
  // A write may accept fewer bytes than asked, so the loop resumes at the count reached. Empty
  // input skips it and publishes an empty file.
  while (written < bytes.size()) {
    const ssize_t got = ::write(fileFd, bytes.data() + written, bytes.size() - written);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail("Could not persist a private sync blob");
    }
    written += static_cast<std::size_t>(got);
  }
  // The data is flushed before the rename, so the final name does not appear ahead of its content.
  // The fchmod sets exactly 0600, since the umask may have narrowed the mode given at creation.
  if (::fsync(fileFd) != 0 || ::fchmod(fileFd, 0600) != 0) {
    return fail("Could not persist a private sync blob");
  }
  // The folder is not flushed after the rename: a blob lost in a crash is imported again.
  if (::renameat(directoryFd, temporary.c_str(), directoryFd, name.c_str()) != 0) {
    return fail("Could not publish a private sync blob");
  }
  return {};
}

KnowledgeResult<Json> materialize(const Json& session,
                                  const std::map<std::string, std::string>& encodedRecords,
                                  const std::string& storeDirectory, std::int64_t aggregateLimit) {
  // A peer must not choose which local file a reference names: every reference has to be
  // one of the shipped records before anything is written.
  if (!everyReferenceIsShipped(session, encodedRecords)) return syncBlobMissing();
  // Reached with no records only when the session holds no tagged reference, so there is nothing
  // to rewrite and no folder is created.
  if (encodedRecords.empty()) return session;
  const std::string folder = storeDirectory + "/source-records";
  if (KnowledgeStatus prepared = PrivateStoreFiles::prepareDirectory(folder); !prepared) {
    return prepared.error();
  }
  KnowledgeResult<std::string> resolved = PrivateStoreFiles::componentSafePath(folder, false);
  if (!resolved) return resolved.error();
  std::map<std::string, std::string> paths;
  std::int64_t encodedTotal = 0;
  std::int64_t decodedTotal = 0;
  // Records are handled in digest order, and blobs written before a later record fails stay on
  // disk. A repeated import finds them by digest and verifies them again.
  for (const auto& [digest, text] : encodedRecords) {
    const std::int64_t n = static_cast<std::int64_t>(text.size());
    // Subtracting from the limit avoids overflow in the sum. The encoded total is capped at
    // 67108864 characters, which is exactly the Base64 size of 50331648 bytes, the value of
    // kAggregateRecordBytes.
    if (n > kMaximumRecordBytes || kMaximumRecordBytes - n < encodedTotal) {
      return KnowledgeError{codes::kSyncBlobsTooLarge,
                            "Encoded sync records exceed their aggregate byte limit"};
    }
    encodedTotal += n;
    std::optional<std::string> bytes =
        digest.size() == 64 ? base64Decode(text) : std::optional<std::string>();
    if (!bytes) return digestMismatch();
    const std::int64_t m = static_cast<std::int64_t>(bytes->size());
    // With a limit of 100 and 70 bytes already decoded, a 40-byte record fails because 30 < 40.
    if (m > kMaximumRecordBytes || decodedTotal > aggregateLimit ||
        aggregateLimit - decodedTotal < m) {
      return KnowledgeError{codes::kSyncBlobsTooLarge,
                            "Decoded sync records exceed their aggregate byte limit"};
    }
    // Must come before the path is built: the digest is text from the peer, and only after it
    // equals the computed hash is it used as a file name.
    if (sha256(*bytes) != digest) return digestMismatch();
    decodedTotal += m;
    const std::string blob = resolved.value() + "/" + digest + ".jsonl";
    if (pathExistsNoFollow(blob)) {
      KnowledgeResult<std::string> existing = readExisting(blob, kMaximumRecordBytes);
      // An existing blob is never overwritten. A read failure and a differing hash are both
      // reported as a collision.
      if (!existing || sha256(existing.value()) != digest) {
        return KnowledgeError{codes::kSyncBlobCollision,
                              "A local sync blob has conflicting content"};
      }
    } else if (KnowledgeStatus written = writePrivateAtomically(*bytes, blob); !written) {
      return written.error();
    }
    paths[digest] = blob;
  }
  Json result = session;
  Json messages = Json::array();
  if (session.is_object() && session.contains("messages") && session["messages"].is_array()) {
    messages = session["messages"];
  }
  for (Json& message : messages) {
    // By now every shipped digest has a path, so the lookup succeeds for the references checked at
    // the start.
    KnowledgeResult<Json> local = localize(message, paths);
    if (!local) return local.error();
    message = std::move(local).value();
  }
  // When the session object had no message array, "messages" is set to an empty array here.
  if (result.is_object()) result["messages"] = std::move(messages);
  return result;
}

}  // namespace orvanel::knowledge::SourceRecordStore
