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
#include "knowledge/store/private_store_files.h"
#include "knowledge/store/private_streaming_writer.h"

namespace orvanel::knowledge::SyncCarrier {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

KnowledgeError recordInvalid() { return {"invalid_sync_carrier", "An external record is invalid"}; }
KnowledgeError chunkInvalid() {
  return {"invalid_sync_carrier", "An external record chunk is invalid"};
}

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

KnowledgeResult<std::unique_ptr<SyncBlobImportPlan>> stageExternalRecords(
    const Json& descriptors, const ChunkReader& reader, const std::string& storeDirectory,
    const SyncBlobImportPlan::DirectorySync& syncBlobDirectory) {
  if (!descriptors.is_array() || descriptors.empty()) {
    return std::make_unique<SyncBlobImportPlan>(storeDirectory, std::nullopt,
                                                std::vector<SyncBlobImportItem>{});
  }
  const std::string blobFolder = storeDirectory + "/source-records";
  if (KnowledgeStatus prepared = PrivateStoreFiles::prepareDirectory(blobFolder); !prepared) {
    return prepared.error();
  }
  UniqueFd store(::open(blobFolder.c_str(), kFolderFlags));
  if (!store.valid()) {
    return KnowledgeError{"sync_blob_write_failed", "Could not bind imported sync blobs"};
  }
  const std::optional<std::string> uuid = randomUuid(UuidLetters::upper);
  const std::string leaf = ".sync-import-blobs." + uuid.value_or("") + ".staged";
  if (!uuid || ::mkdirat(store.get(), leaf.c_str(), 0700) != 0 || ::fsync(store.get()) != 0) {
    return KnowledgeError{"sync_blob_write_failed", "Could not stage imported sync blobs"};
  }
  UniqueFd staging(::openat(store.get(), leaf.c_str(), kFolderFlags));
  if (!staging.valid()) {
    return KnowledgeError{"sync_blob_write_failed", "Could not bind staged sync blobs"};
  }

  std::vector<std::string> written;
  auto abandon = [&](const KnowledgeError& error) -> KnowledgeError {
    for (const std::string& name : written) (void)::unlinkat(staging.get(), name.c_str(), 0);
    (void)::unlinkat(store.get(), leaf.c_str(), AT_REMOVEDIR);
    return error;
  };

  std::vector<SyncBlobImportItem> items;
  std::map<std::string, std::string> localPaths;
  for (const Json& descriptor : descriptors) {
    if (!descriptor.is_object() || descriptor.empty()) return abandon(recordInvalid());
    const Json* sha = jsonMember(descriptor, "sha256");
    const std::optional<std::int64_t> length = strictCount(jsonMember(descriptor, "length"));
    const Json* parts = jsonMember(descriptor, "part_indexes");
    if (!digestText(sha) || !length || *length < 1 ||
        *length > SyncBlobImportPlan::kMaximumRecordBytes || parts == nullptr ||
        !parts->is_array() || parts->size() > SyncBlobImportPlan::kMaximumItems) {
      return abandon(recordInvalid());
    }
    std::vector<std::int64_t> indexes;
    for (const Json& index : *parts) {
      const std::optional<std::int64_t> value = strictCount(&index);
      if (!value) return abandon(recordInvalid());
      indexes.push_back(*value);
    }
    const std::string digest = sha->get<std::string>();
    const std::string name = digest + ".jsonl";
    KnowledgeResult<PrivateStreamingWriter> writer =
        PrivateStreamingWriter::createAt(staging.get(), name);
    if (!writer) return abandon(writer.error());
    written.push_back(name);
    std::int64_t offset = 0;
    for (std::int64_t index : indexes) {
      KnowledgeResult<Json> content = reader(index);
      if (!content) return abandon(content.error());
      const Json& chunk = content.value();
      const Json* chunkSha = chunk.is_object() ? jsonMember(chunk, "sha256") : nullptr;
      const std::optional<std::int64_t> chunkOffset =
          chunk.is_object() ? strictCount(jsonMember(chunk, "offset")) : std::nullopt;
      const Json* data = chunk.is_object() ? jsonMember(chunk, "data_base64") : nullptr;
      if (!chunk.is_object() || chunk.empty() || chunkSha == nullptr || !chunkSha->is_string() ||
          *chunkSha != digest || !chunkOffset || *chunkOffset != offset || data == nullptr ||
          !data->is_string()) {
        return abandon(chunkInvalid());
      }
      const std::optional<std::string> bytes = base64Decode(data->get_ref<const std::string&>());
      if (!bytes || offset > *length ||
          static_cast<std::int64_t>(bytes->size()) > *length - offset) {
        return abandon(chunkInvalid());
      }
      if (KnowledgeStatus put = writer.value().write(*bytes); !put) return abandon(put.error());
      offset += static_cast<std::int64_t>(bytes->size());
    }
    if (KnowledgeStatus finished = writer.value().finish(); !finished) {
      return abandon(finished.error());
    }
    if (offset != *length || writer.value().finalizedDigest() != digest) {
      return abandon({"sync_blob_digest_mismatch", "An external record failed integrity verification"});
    }
    struct stat status {};
    if (::fstatat(store.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!SyncBlobImportPlan::verifyBlob(name, store.get(), *length, digest)) {
        return abandon({"sync_blob_collision", "A local sync blob conflicts"});
      }
      if (::unlinkat(staging.get(), name.c_str(), 0) != 0) {
        return abandon({"sync_blob_write_failed", "Could not remove a staged sync blob"});
      }
      written.pop_back();
    } else if (errno == ENOENT) {
      items.push_back({digest, *length});
    } else {
      return abandon({"sync_blob_write_failed", "Could not inspect a sync blob"});
    }
    localPaths[digest] = blobFolder + "/" + name;
  }
  const int flushed =
      syncBlobDirectory ? syncBlobDirectory(staging.get()) : ::fsync(staging.get());
  if (flushed != 0) {
    return abandon({"sync_blob_write_failed", "Could not persist imported sync blobs"});
  }
  return std::make_unique<SyncBlobImportPlan>(storeDirectory, leaf, std::move(items),
                                              std::move(localPaths));
}

}  // namespace orvanel::knowledge::SyncCarrier
