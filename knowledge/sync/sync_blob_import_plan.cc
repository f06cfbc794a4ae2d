// Publishing or discarding the external records staged for one sync import.
#include "knowledge/sync/sync_blob_import_plan.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <set>
#include <vector>

#include <openssl/evp.h>

#include "base/unique_fd.h"
#include "knowledge/store/private_store_files.h"

namespace orvanel::knowledge {
namespace {

// Moves staged record files into the blob folder or deletes them, letting what is on disk decide
// which steps are still due. commit and rollback both open the blob folder, then the staging
// folder relative to it, and read a missing staging folder as a sign that an earlier run got that
// far. recover checks the JSON that journalRecord wrote, rebuilds a plan from it and hands it to
// one of the two. finalized_ is the shared switch: once it is set, commit, rollback and the
// destructor do nothing.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

KnowledgeError writeFailed(const std::string& message) {
  return {codes::kSyncBlobWriteFailed, message};
}
KnowledgeError rollbackFailed(const std::string& message) {
  return {codes::kSyncBlobRollbackFailed, message};
}

// Used by commit alone; rollback calls fsync itself, so a supplied callback has no effect there.
int flushFolder(const SyncBlobImportPlan::DirectorySync& syncDirectory, int fd) {
  return syncDirectory ? syncDirectory(fd) : ::fsync(fd);
}

// The digest becomes a file name, so this check also keeps slashes and dots out of the path.
// Uppercase is refused because verifyBlob compares against lowercase text.
bool lowercaseHex64(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A non-negative integer as written: no boolean, fraction or exponent.
std::optional<std::int64_t> strictInteger(const Json& value) {
  if (value.is_number_unsigned()) {
    const std::uint64_t n = value.get<std::uint64_t>();
    // The range is checked before the cast: 9223372036854775808 is one above the signed maximum
    // and would turn negative.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) {
    const std::int64_t n = value.get<std::int64_t>();
    if (n < 0) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

// The leaf comes from a journal and is later opened and removed relative to the blob folder, so it
// must be a single path component. An embedded NUL has to be refused because c_str() would end
// there: a name could pass the suffix test and still open a shorter one.
bool safeStagingLeaf(const std::string& leaf) {
  return !leaf.empty() && leaf != "." && leaf != ".." && leaf.size() <= 255 &&
         leaf.find('/') == std::string::npos && leaf.find('\0') == std::string::npos &&
         leaf.starts_with(".sync-import-blobs.") && leaf.ends_with(".staged");
}

// The blob store folder, checked free of links and present, then held open.
KnowledgeResult<UniqueFd> openBlobFolder(const std::string& folder) {
  KnowledgeResult<std::string> safe = PrivateStoreFiles::componentSafePath(folder, false);
  if (!safe) return safe.error();
  // O_NOFOLLOW refuses a link put in place of the last component after the path check. Later steps
  // work relative to this descriptor, so renaming the folder does not redirect them.
  UniqueFd fd(::open(safe.value().c_str(), kDirectoryFlags));
  if (!fd.valid()) return writeFailed("Could not bind the sync blob directory");
  return fd;
}

enum class Presence { present, absent, failed };

// A symbolic link is reported as itself, not as its target, so rollback's regular-file test sees
// the link. Only ENOENT counts as absent; any other error is failed.
Presence presenceOf(int directory, const std::string& name, struct stat* status = nullptr) {
  struct stat local {};
  if (::fstatat(directory, name.c_str(), status ? status : &local, AT_SYMLINK_NOFOLLOW) == 0) {
    return Presence::present;
  }
  return errno == ENOENT ? Presence::absent : Presence::failed;
}

}  // namespace

SyncBlobImportPlan::SyncBlobImportPlan(std::string storeDirectory,
                                       std::optional<std::string> stagingLeaf,
                                       std::vector<SyncBlobImportItem> items,
                                       std::map<std::string, std::string> localPaths)
    : localPaths_(std::move(localPaths)),
      storeDirectory_(std::move(storeDirectory)),
      stagingLeaf_(std::move(stagingLeaf)),
      items_(std::move(items)) {}

SyncBlobImportPlan::~SyncBlobImportPlan() {
  if (!finalized_) (void)rollback();
}

bool SyncBlobImportPlan::verifyBlob(const std::string& name, int directory, std::int64_t length,
                                    const std::string& digest) {
  int fd;
  do {
    // O_NONBLOCK keeps the open from hanging on a FIFO that bears the expected name; the type is
    // tested afterwards.
    fd = ::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  UniqueFd file(fd);
  struct stat status {};
  // These tests use the open descriptor, so they describe the very file that is hashed below. A
  // wrong size is rejected before any byte is read.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
      status.st_size != length) {
    return false;
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return false;
  // Read in pieces of 1 MiB, so a record of the maximum 67108864 bytes takes at least 64 reads
  // without being held in memory whole.
  std::vector<unsigned char> buffer(1048576);
  std::int64_t remaining = length;
  while (remaining > 0) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::int64_t>(remaining, static_cast<std::int64_t>(buffer.size())));
    const ssize_t got = ::read(fd, buffer.data(), want);
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ended before `length` bytes, for instance because it shrank after fstat;
    // going on would loop forever.
    if (got <= 0) return false;
    if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got)) != 1) return false;
    remaining -= got;
  }
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), hash, &size) != 1) return false;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text.push_back(kHex[hash[i] >> 4]);
    text.push_back(kHex[hash[i] & 15]);
  }
  return text == digest;
}

KnowledgeStatus SyncBlobImportPlan::commit(const DirectorySync& syncDirectory) {
  // Without a staging folder this succeeds but leaves finalized_ unset; the rollback at release
  // then just sets it.
  if (finalized_ || !stagingLeaf_) return {};
  KnowledgeResult<UniqueFd> store = openBlobFolder(blobFolder());
  if (!store) return store.error();
  const int storeFd = store.value().get();
  UniqueFd staging(::openat(storeFd, stagingLeaf_->c_str(), kDirectoryFlags));
  if (!staging.valid()) {
    if (errno != ENOENT) return writeFailed("Could not bind staged sync blobs");
    // An earlier attempt got past the staging folder's removal: everything is published.
    for (const SyncBlobImportItem& item : items_) {
      // A missing folder alone proves nothing, since a rollback removes it too; each record must
      // be found intact in the store.
      if (!verifyBlob(item.digest + ".jsonl", storeFd, item.length, item.digest)) {
        return writeFailed("A committed sync blob is missing or conflicts");
      }
    }
    if (flushFolder(syncDirectory, storeFd) != 0) {
      // finalized_ stays false here, so a later commit comes back to this branch, verifies again
      // and repeats the flush.
      return KnowledgeError{codes::kSyncBlobCommitUnknown,
                            "Sync blobs are published but their directory durability is "
                            "unknown; do not retry automatically"};
    }
    finalized_ = true;
    return {};
  }
  // Repeatable per item: if a run stopped after renaming the first of two records, the next run
  // finds the first absent from staging, verifies it in the store, and renames the second.
  for (const SyncBlobImportItem& item : items_) {
    const std::string name = item.digest + ".jsonl";
    switch (presenceOf(staging.get(), name)) {
      case Presence::present:
        // Checked before the rename so that damaged content never appears under a digest name.
        if (!verifyBlob(name, staging.get(), item.length, item.digest)) {
          return KnowledgeError{codes::kSyncBlobCollision, "A staged sync blob conflicts"};
        }
        if (::renameat2(staging.get(), name.c_str(), storeFd, name.c_str(), RENAME_NOREPLACE) != 0) {
          // errno is tested first because verifyBlob makes system calls that may change it. The
          // staged copy is unlinked only after the stored one has proved identical, so one good
          // copy remains throughout.
          if (errno != EEXIST || !verifyBlob(name, storeFd, item.length, item.digest)) {
            return writeFailed("Could not publish a staged sync blob");
          }
          if (::unlinkat(staging.get(), name.c_str(), 0) != 0) {
            return writeFailed("Could not remove a duplicate staged blob");
          }
        }
        break;
      case Presence::absent:
      // Both cases rest on the stored copy. If a staged file does remain after a failed look,
      // removing the folder below fails because it is not empty.
      case Presence::failed:
        // Published by an earlier attempt, or gone.
        if (!verifyBlob(name, storeFd, item.length, item.digest)) {
          return writeFailed("A committed sync blob is missing");
        }
        break;
    }
  }
  // The renames must be durable before the staging folder goes, because its absence is what a
  // later commit reads as published. A failure here leaves the folder in place, and commit can be
  // repeated.
  if (flushFolder(syncDirectory, storeFd) != 0) {
    return writeFailed("Could not persist published sync blobs");
  }
  staging.reset();
  // Removes an empty folder only, so a file the plan does not list makes commit fail instead of
  // being deleted.
  if (::unlinkat(storeFd, stagingLeaf_->c_str(), AT_REMOVEDIR) != 0) {
    return writeFailed("Could not remove staged sync blob state");
  }
  if (flushFolder(syncDirectory, storeFd) != 0) {
    return KnowledgeError{codes::kSyncBlobCommitUnknown,
                          "Sync blobs are published but final directory durability is "
                          "unknown; do not retry automatically"};
  }
  finalized_ = true;
  return {};
}

KnowledgeStatus SyncBlobImportPlan::rollback() {
  if (finalized_) return {};
  if (!stagingLeaf_) {
    finalized_ = true;
    return {};
  }
  KnowledgeResult<UniqueFd> store = openBlobFolder(blobFolder());
  if (!store) return store.error();
  const int storeFd = store.value().get();
  UniqueFd staging(::openat(storeFd, stagingLeaf_->c_str(), kDirectoryFlags));
  if (!staging.valid()) {
    if (errno != ENOENT) return rollbackFailed("Could not bind staged sync blobs");
    // Also reached when a plan is released after commit reported an unknown outcome: the folder is
    // gone and the published records stay.
    finalized_ = true;
    return {};
  }
  for (const SyncBlobImportItem& item : items_) {
    const std::string name = item.digest + ".jsonl";
    struct stat status {};
    switch (presenceOf(staging.get(), name, &status)) {
      case Presence::absent:
        // Already published by a partial commit, or removed by an earlier rollback.
        continue;
      case Presence::failed:
        return rollbackFailed("Could not inspect a staged sync blob");
      case Presence::present:
        // Evaluated left to right, so the unlink runs only for a regular file owned by the
        // effective user. Anything else stops the rollback with the folder still there.
        if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
            ::unlinkat(staging.get(), name.c_str(), 0) != 0) {
          return rollbackFailed("A staged sync blob is unsafe");
        }
    }
  }
  staging.reset();
  if (::unlinkat(storeFd, stagingLeaf_->c_str(), AT_REMOVEDIR) != 0 || ::fsync(storeFd) != 0) {
    return rollbackFailed("Could not remove staged sync blobs");
  }
  finalized_ = true;
  return {};
}

// recover accepts exactly these two members at the top and two in each item, so a key added here
// alone would make it refuse the journal.
Json SyncBlobImportPlan::journalRecord() const {
  if (!stagingLeaf_) return Json(nullptr);
  Json items = Json::array();
  for (const SyncBlobImportItem& item : items_) {
    items.push_back(Json{{"sha256", item.digest}, {"length", item.length}});
  }
  return Json{{"staging_leaf", *stagingLeaf_}, {"items", std::move(items)}};
}

KnowledgeStatus SyncBlobImportPlan::recover(const Json* record, const std::string& storeDirectory,
                                            bool committed) {
  if (record == nullptr || record->is_null()) return {};
  const KnowledgeError invalid{codes::kSyncJournalCorrupt, "The sync blob journal is invalid"};
  const KnowledgeError invalidItem{codes::kSyncJournalCorrupt,
                                   "A sync blob journal item is invalid"};
  // A size of two together with both lookups below rules out extra members.
  if (!record->is_object() || record->size() != 2) return invalid;
  const Json* leaf = jsonMember(*record, "staging_leaf");
  const Json* items = jsonMember(*record, "items");
  if (leaf == nullptr || !leaf->is_string() || !safeStagingLeaf(leaf->get<std::string>()) ||
      items == nullptr || !items->is_array() || items->size() > kMaximumItems) {
    return invalid;
  }
  std::vector<SyncBlobImportItem> planned;
  std::set<std::string> seen;
  for (const Json& item : *items) {
    if (!item.is_object()) return invalid;
    const Json* sha = jsonMember(item, "sha256");
    const Json* length = jsonMember(item, "length");
    if (item.size() != 2 || sha == nullptr || !sha->is_string() || length == nullptr) {
      return invalidItem;
    }
    const std::string digest = sha->get<std::string>();
    const std::optional<std::int64_t> bytes = strictInteger(*length);
    // A repeated digest is refused through insert's result, and `!bytes` must come before the
    // dereferences. Lengths 1 and 67108864 pass; 0 and 67108865 do not.
    if (!lowercaseHex64(digest) || !seen.insert(digest).second || !bytes || *bytes < 1 ||
        *bytes > kMaximumRecordBytes) {
      return invalidItem;
    }
    planned.push_back({digest, *bytes});
  }
  // Built only after the whole record has passed, because an early return with a live plan would
  // run its destructor and roll back.
  SyncBlobImportPlan plan(storeDirectory, leaf->get<std::string>(), std::move(planned));
  if (committed) {
    KnowledgeStatus published = plan.commit();
    // A failed publication keeps everything staged for the next recovery.
    if (!published) plan.setFinalized();
    return published;
  }
  // A failed rollback is tried once more when the plan is released.
  return plan.rollback();
}

}  // namespace orvanel::knowledge
