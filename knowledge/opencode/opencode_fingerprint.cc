// Capturing the fingerprint of the OpenCode file set.
#include "knowledge/opencode/opencode_fingerprint.h"

#include <algorithm>

#include "base/json.h"
#include "base/json_writer.h"
#include "base/sha256.h"
#include "knowledge/opencode/opencode_bound_files.h"
#include "knowledge/readers/regular_file.h"

namespace orvanel::knowledge {
namespace {

constexpr std::int64_t kSampleBytes = 4096;

KnowledgeError journalUnreadable() {
  return KnowledgeError{codes::kOpencodeFingerprintFailed,
                        "Could not read an OpenCode SQLite journal"};
}

// Appends exactly `count` bytes read at `offset`.
KnowledgeStatus readExactly(int descriptor, std::int64_t offset, std::int64_t count,
                            std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(count));
  if (!readExactlyAt(descriptor, static_cast<std::uint64_t>(offset), out.data() + start,
                     static_cast<std::size_t>(count))) {
    return journalUnreadable();
  }
  return {};
}

}  // namespace

KnowledgeResult<std::string> OpenCodeFingerprint::sampleDigest(int descriptor,
                                                               std::int64_t length) {
  std::string bytes = std::to_string(length);
  if (length >= 1) {
    if (KnowledgeStatus read = readExactly(descriptor, 0, std::min(length, kSampleBytes), bytes);
        !read) {
      return read.error();
    }
  }
  if (length > kSampleBytes) {
    const std::int64_t tail = std::min(length - kSampleBytes, kSampleBytes);
    if (KnowledgeStatus read = readExactly(descriptor, length - tail, tail, bytes); !read) {
      return read.error();
    }
  }
  return sha256(bytes);
}

KnowledgeResult<OpenCodeFingerprint> OpenCodeFingerprint::capture(
    const std::string& database, std::int64_t maximumDatabaseBytes) {
  KnowledgeResult<OpenCodeBoundFiles> bound =
      OpenCodeBoundFiles::bind(database, maximumDatabaseBytes);
  if (!bound) return bound.error();
  if (KnowledgeStatus same = bound.value().validateIdentity(); !same) return same.error();
  OpenCodeFingerprint fingerprint;
  Json descriptions = Json::array();
  for (const OpenCodeBoundComponent& component : bound.value().components()) {
    if (!component.status.has_value() || !component.descriptor.valid()) {
      descriptions.push_back(Json{{"present", false}, {"suffix", component.suffix}});
      continue;
    }
    const struct stat& status = *component.status;
    // The device is written as the integer it is; the fingerprint is only ever compared
    // with another fingerprint of this machine.
    Json description{{"suffix", component.suffix},
                     {"present", true},
                     {"device", static_cast<std::uint64_t>(status.st_dev)},
                     {"inode", static_cast<std::uint64_t>(status.st_ino)}};
    // Reading changes some of the journals' attributes without any commit, and the
    // fingerprints around a read must still agree: every reader of a WAL database, this
    // one included, writes its read marks into the shared-memory index (its size and
    // times), and SQLite running as root re-applies the database's owner to the log and
    // the index whenever it opens them (their status-change times). What was committed
    // shows in the main file and in the log's size, modification time and sample.
    if (component.suffix != "-shm") {
      description["size"] = static_cast<std::int64_t>(status.st_size);
      description["mtime_seconds"] = static_cast<std::int64_t>(status.st_mtim.tv_sec);
      description["mtime_nanoseconds"] = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
    }
    if (component.suffix.empty()) {
      description["ctime_seconds"] = static_cast<std::int64_t>(status.st_ctim.tv_sec);
      description["ctime_nanoseconds"] = static_cast<std::int64_t>(status.st_ctim.tv_nsec);
    }
    if (component.suffix == "-wal") {
      KnowledgeResult<std::string> sample =
          sampleDigest(component.descriptor.get(), static_cast<std::int64_t>(status.st_size));
      if (!sample) return sample.error();
      description["sample_sha256"] = sample.value();
    }
    if (component.suffix.empty()) {
      fingerprint.size = static_cast<std::int64_t>(status.st_size);
      fingerprint.modified = static_cast<double>(status.st_mtim.tv_sec) +
                             static_cast<double>(status.st_mtim.tv_nsec) / 1000000000.0;
    }
    descriptions.push_back(std::move(description));
  }
  if (KnowledgeStatus same = bound.value().validateIdentity(); !same) return same.error();
  Result<std::string> text = writeJson(descriptions);
  if (!text) return KnowledgeError{codes::kKnowledgeFailed, text.error()};
  fingerprint.value = sha256(text.value());
  return fingerprint;
}

}  // namespace orvanel::knowledge
