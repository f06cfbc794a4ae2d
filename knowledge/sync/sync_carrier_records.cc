// Staging a carrier's external records beside the blob store.
#include "knowledge/sync/sync_carrier_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <vector>

#include "base/base64.h"
#include "base/random_uuid.h"
#include "base/unique_fd.h"
#include "knowledge/model/shared_errors.h"
#include "knowledge/store/private_store_files.h"
#include "knowledge/store/private_streaming_writer.h"

namespace orvanel::knowledge::SyncCarrier {
namespace {

// Refuses a symbolic link in the final path component and anything that is not a directory. The
// descriptor serves only as an anchor for the *at calls and for fsync.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

constexpr const char* kRecordInvalid = "An external record is invalid";
constexpr const char* kChunkInvalid = "An external record chunk is invalid";

// A non-negative integer as written: no boolean, fraction or exponent.
std::optional<std::int64_t> strictCount(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) {
    const std::uint64_t n = value->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::int64_t>();
  return std::nullopt;
}

// Exactly 64 lowercase hex digits. The text becomes a file name, so this check also keeps
// separators and dots out of it, and uppercase would not match the plain string comparison in
// endRecord.
bool digestText(const Json* value) {
  if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().size() != 64) {
    return false;
  }
  for (char c : value->get_ref<const std::string&>()) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

ExternalRecordStager::ExternalRecordStager(std::string storeDirectory,
                                           SyncBlobImportPlan::DirectorySync syncBlobDirectory)
    : storeDirectory_(std::move(storeDirectory)),
      blobFolder_(storeDirectory_ + "/source-records"),
      syncBlobDirectory_(std::move(syncBlobDirectory)) {}

// After a successful finish the staging folder belongs to the plan, and after a reported failure
// abandon has already emptied it, so both cases leave at once. A failure not yet reported has also
// been cleaned up, which leaves only the blob folder to consider.
ExternalRecordStager::~ExternalRecordStager() {
  if (finished_ || reported_) return;
  if (!failure_) abandon({codes::kSyncBlobWriteFailed, "The staging was released"});
  // The caller failed before the staging was due: a blob folder made for it goes again
  // when nothing else went into it.
  if (madeBlobFolder_) (void)::rmdir(blobFolder_.c_str());
}

void ExternalRecordStager::fail(KnowledgeError error) {
  if (!failure_) abandon(std::move(error));
}

bool ExternalRecordStager::prepare() {
  if (prepared_) return true;
  // Set before the work, so a second call returns true even if the first failed. Callers must
  // therefore test failure_ first, as beginRecord and finish do.
  prepared_ = true;
  struct stat existing {};
  // Looked up before prepareDirectory, which would hide whether the folder was there already. The
  // destructor may remove only a folder made here.
  const bool hadBlobFolder = ::lstat(blobFolder_.c_str(), &existing) == 0;
  if (KnowledgeStatus made = PrivateStoreFiles::prepareDirectory(blobFolder_); !made) {
    failure_ = made.error();
    return false;
  }
  madeBlobFolder_ = !hadBlobFolder;
  // Later lookups and removals go through this descriptor, so they stay in the same folder even if
  // its path is renamed meanwhile.
  store_ = UniqueFd(::open(blobFolder_.c_str(), kFolderFlags));
  if (!store_.valid()) {
    failure_ = KnowledgeError{codes::kSyncBlobWriteFailed, "Could not bind imported sync blobs"};
    return false;
  }
  const std::optional<std::string> uuid = randomUuid(UuidLetters::upper);
  leaf_ = ".sync-import-blobs." + uuid.value_or("") + ".staged";
  if (!uuid || ::mkdirat(store_.get(), leaf_.c_str(), 0700) != 0 || ::fsync(store_.get()) != 0) {
    failure_ = KnowledgeError{codes::kSyncBlobWriteFailed, "Could not stage imported sync blobs"};
    return false;
  }
  staging_ = UniqueFd(::openat(store_.get(), leaf_.c_str(), kFolderFlags));
  if (!staging_.valid()) {
    failure_ = KnowledgeError{codes::kSyncBlobWriteFailed, "Could not bind staged sync blobs"};
    return false;
  }
  return true;
}

// Drops the writer, then unlinks the files by name, because the folder can only be removed once it
// is empty. Resetting staging_ marks the cleanup as done. The error passed in becomes the kept
// one, so callers that must preserve an earlier failure check failure_ beforehand.
void ExternalRecordStager::abandon(KnowledgeError error) {
  writer_.reset();
  if (staging_.valid()) {
    for (const std::string& name : written_) (void)::unlinkat(staging_.get(), name.c_str(), 0);
    (void)::unlinkat(store_.get(), leaf_.c_str(), AT_REMOVEDIR);
    staging_.reset();
  }
  written_.clear();
  failure_ = std::move(error);
}

void ExternalRecordStager::beginRecord(const Json& descriptor) {
  if (failure_ || !prepare()) return;
  if (!descriptor.is_object() || descriptor.empty()) {
    return abandon(invalidSyncCarrier(kRecordInvalid));
  }
  const Json* sha = jsonMember(descriptor, "sha256");
  const std::optional<std::int64_t> length = strictCount(jsonMember(descriptor, "length"));
  const Json* parts = jsonMember(descriptor, "part_indexes");
  // A length of 0 is refused, but an empty part list passes here: no chunk then arrives, and
  // endRecord fails the record because offset 0 differs from a length of at least 1.
  if (!digestText(sha) || !length || *length < 1 ||
      *length > SyncBlobImportPlan::kMaximumRecordBytes || parts == nullptr ||
      !parts->is_array() || parts->size() > SyncBlobImportPlan::kMaximumItems) {
    return abandon(invalidSyncCarrier(kRecordInvalid));
  }
  for (const Json& index : *parts) {
    if (!strictCount(&index)) return abandon(invalidSyncCarrier(kRecordInvalid));
  }
  digest_ = sha->get<std::string>();
  length_ = *length;
  offset_ = 0;
  const std::string name = digest_ + ".jsonl";
  KnowledgeResult<PrivateStreamingWriter> writer = PrivateStreamingWriter::createAt(staging_.get(), name);
  if (!writer) return abandon(writer.error());
  // Listed only once the file has been created, so abandon never unlinks a name this stager did
  // not make.
  written_.push_back(name);
  writer_.emplace(std::move(writer).value());
}

void ExternalRecordStager::writeChunk(std::string_view bytes) {
  if (failure_ || !writer_) return;
  // Compares with the remaining room instead of adding, so the sum cannot overflow. With length 10
  // and offset 6, a chunk of 4 bytes fits and one of 5 is refused.
  if (offset_ > length_ || static_cast<std::int64_t>(bytes.size()) > length_ - offset_) {
    return abandon(invalidSyncCarrier(kChunkInvalid));
  }
  if (KnowledgeStatus put = writer_->write(bytes); !put) return abandon(put.error());
  // The disk writes this chunk while the next part is read and opened.
  writer_->startWriteback();
  offset_ += static_cast<std::int64_t>(bytes.size());
}

void ExternalRecordStager::endRecord() {
  if (failure_ || !writer_) return;
  if (KnowledgeStatus finished = writer_->finish(); !finished) return abandon(finished.error());
  // The digest is read after the writer has finished and before it is reset. Both tests count: too
  // few bytes fail on the offset, altered bytes on the digest.
  const bool whole = offset_ == length_ && writer_->finalizedDigest() == digest_;
  writer_.reset();
  if (!whole) {
    return abandon(
        {codes::kSyncBlobDigestMismatch, "An external record failed integrity verification"});
  }
  const std::string name = digest_ + ".jsonl";
  struct stat status {};
  // Without following links, even a dangling link under this name counts as present and goes to
  // verifyBlob instead of passing for a free name.
  if (::fstatat(store_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!SyncBlobImportPlan::verifyBlob(name, store_.get(), length_, digest_)) {
      return abandon({codes::kSyncBlobCollision, "A local sync blob conflicts"});
    }
    if (::unlinkat(staging_.get(), name.c_str(), 0) != 0) {
      return abandon({codes::kSyncBlobWriteFailed, "Could not remove a staged sync blob"});
    }
    // The current record is the last one listed, since beginRecord appends it and records do not
    // overlap.
    written_.pop_back();
  } else if (errno == ENOENT) {
    items_.push_back({digest_, length_});
  } else {
    return abandon({codes::kSyncBlobWriteFailed, "Could not inspect a sync blob"});
  }
  // Recorded for blobs already held as well, so the map can have more entries than items_.
  localPaths_[digest_] = blobFolder_ + "/" + name;
}

KnowledgeResult<std::unique_ptr<SyncBlobImportPlan>> ExternalRecordStager::finish() {
  if (failure_) {
    reported_ = true;
    return *failure_;
  }
  // No record was ever begun, so there is no staging folder to flush, and the plan gets no folder
  // name.
  if (!prepared_) {
    finished_ = true;
    return std::make_unique<SyncBlobImportPlan>(storeDirectory_, std::nullopt,
                                                std::vector<SyncBlobImportItem>{});
  }
  // The caller's function replaces fsync when given; either way 0 means success. The flush comes
  // before the handover, while a failure can still be undone by abandon.
  const int flushed =
      syncBlobDirectory_ ? syncBlobDirectory_(staging_.get()) : ::fsync(staging_.get());
  if (flushed != 0) {
    abandon(syncBlobsNotPersisted());
    reported_ = true;
    return *failure_;
  }
  // From here the destructor leaves the staged files alone. The items and paths are moved out, so
  // the stager is spent after this call.
  finished_ = true;
  return std::make_unique<SyncBlobImportPlan>(storeDirectory_, leaf_, std::move(items_),
                                              std::move(localPaths_));
}

KnowledgeResult<std::unique_ptr<SyncBlobImportPlan>> stageExternalRecords(
    const Json& descriptors, const ChunkReader& reader, const std::string& storeDirectory,
    const SyncBlobImportPlan::DirectorySync& syncBlobDirectory) {
  ExternalRecordStager stager(storeDirectory, syncBlobDirectory);
  if (!descriptors.is_array()) return stager.finish();
  for (const Json& descriptor : descriptors) {
    stager.beginRecord(descriptor);
    if (stager.failed()) return stager.finish();
    std::int64_t offset = 0;
    // Read without checks because beginRecord has just accepted the descriptor; the failed() test
    // above must stay ahead of it. The same holds for the part indexes below.
    const std::string digest = descriptor["sha256"].get<std::string>();
    for (const Json& index : descriptor["part_indexes"]) {
      KnowledgeResult<Json> content = reader(index.get<std::int64_t>());
      if (!content) {
        stager.fail(content.error());
        return stager.finish();
      }
      const Json& chunk = content.value();
      const Json* chunkSha = chunk.is_object() ? jsonMember(chunk, "sha256") : nullptr;
      const std::optional<std::int64_t> chunkOffset =
          chunk.is_object() ? strictCount(jsonMember(chunk, "offset")) : std::nullopt;
      const Json* data = chunk.is_object() ? jsonMember(chunk, "data_base64") : nullptr;
      const std::optional<std::string> bytes =
          data != nullptr && data->is_string() ? base64Decode(data->get_ref<const std::string&>())
                                               : std::nullopt;
      // Each chunk must name this record and start where the last one ended: after a first chunk
      // of 4 bytes, the next must state offset 4. A gap, a repeat or a swapped order is thus
      // refused before anything is written.
      if (!chunk.is_object() || chunk.empty() || chunkSha == nullptr || !chunkSha->is_string() ||
          *chunkSha != digest || !chunkOffset || *chunkOffset != offset || !bytes) {
        stager.fail(invalidSyncCarrier(kChunkInvalid));
        return stager.finish();
      }
      stager.writeChunk(*bytes);
      if (stager.failed()) return stager.finish();
      offset += static_cast<std::int64_t>(bytes->size());
    }
    stager.endRecord();
    if (stager.failed()) return stager.finish();
  }
  return stager.finish();
}

}  // namespace orvanel::knowledge::SyncCarrier
