// Carrier folders, sealed parts and the pre-commit deadline.
#include "knowledge/sync/sync_carrier_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/decimal_integer.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/random_uuid.h"
#include "base/sha256.h"
#include "base/unique_fd.h"
#include "knowledge/model/shared_errors.h"
#include "knowledge/store/private_store_files.h"
#include "knowledge/sync/sync_crypto.h"

namespace orvanel::knowledge {
namespace {

// Holds both sides of a carrier folder on disk: creating and filling a staging folder, and opening
// and reading a finished one. For export, stage makes the folder, SyncCarrierPartWriter seals
// numbered parts into it and collects their descriptors, and removeStaging discards it on failure.
// For reading, open checks the folder and returns a CarrierDirectoryHandle, and
// SyncCarrierPartReader uses that handle with the descriptors to verify, decrypt and decode parts.
// Writer and reader share the part names, the content key sets and a key that is loaded on first
// use. Both consult a SyncCarrierDeadline before each part, so a long run stops between parts.
bool lowercaseDigest(const Json* value) {
  if (value == nullptr || !value->is_string()) return false;
  const std::string& text = value->get_ref<const std::string&>();
  // Uppercase digits are refused, which leaves one spelling per digest and lets digests be
  // compared as plain text.
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Equal size plus the presence of each listed key rules out extra members: three members against a
// list of two fail on the count. This holds as long as the list has no repeated key.
bool exactKeys(const Json& object, std::initializer_list<std::string_view> keys) {
  if (!object.is_object() || object.size() != keys.size()) return false;
  return std::all_of(keys.begin(), keys.end(),
                     [&](std::string_view key) { return object.contains(std::string(key)); });
}

// The key of the file, read once and then answered from `cached`.
SyncCrypto::SyncKeySource cachedKey(const std::string& path,
                                    std::optional<SyncCrypto::SyncKey>& cached) {
  // Holds references to both arguments, so the returned source must not outlive them; the writer
  // and reader pass their own members and use it within one call. A failed load leaves the cache
  // empty, so the next part tries the file again.
  return [&path, &cached]() -> KnowledgeResult<SyncCrypto::SyncKey> {
    if (!cached) {
      KnowledgeResult<SyncCrypto::SyncKey> loaded = SyncCrypto::loadKey(path);
      if (!loaded) return loaded.error();
      cached = loaded.value();
    }
    return *cached;
  };
}

// The portion of the carrier's sealed bytes one more part may take.
bool fitsSealedTotal(std::int64_t total, std::int64_t more) {
  // Subtracting from the limit avoids overflow in the sum. With 10 bytes left, a part of 10 fits
  // and one of 11 does not.
  return more <= kCarrierMaximumSealedBytes - total;
}

}  // namespace

// Index 7 gives "part-000007.orvanel-sync". Six digits is a minimum width, so larger indexes get
// longer names and are not cut. The buffer holds the longest 64-bit value.
std::string carrierPartName(std::int64_t index) {
  std::array<char, 48> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "part-%06lld.orvanel-sync",
                static_cast<long long>(index));
  return buffer.data();
}

// Has to list the same kinds as validPartContentKeys, or a descriptor would be accepted whose part
// can never be opened.
bool carrierPartKind(std::string_view kind) {
  return kind == "memory_chunk" || kind == "session_header_chunk" ||
         kind == "session_message_chunk" || kind == "external_record_chunk";
}

// The keys are the identity that the exporter gives the stream or record, plus offset and
// data_base64. An unknown kind matches nothing.
bool validPartContentKeys(const Json& content, std::string_view kind) {
  if (kind == "memory_chunk") return exactKeys(content, {"offset", "data_base64"});
  if (kind == "session_header_chunk" || kind == "session_message_chunk") {
    return exactKeys(content, {"snapshot_id", "offset", "data_base64"});
  }
  if (kind == "external_record_chunk") return exactKeys(content, {"sha256", "offset", "data_base64"});
  return false;
}

// Accepts non-negative integers that fit 64 signed bits and nothing else: -1, 3.0, "3" and a
// missing member all give nullopt.
std::optional<std::int64_t> strictInteger(const Json* value) {
  if (value == nullptr) return std::nullopt;
  // The JSON library keeps unsigned and signed integers apart. An unsigned value past the signed
  // maximum is refused here, because the cast would turn it negative.
  if (value->is_number_unsigned()) {
    const std::uint64_t n = value->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(n);
  }
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return value->get<std::int64_t>();
  }
  return std::nullopt;
}

// --- Deadline ---

SyncCarrierDeadline::SyncCarrierDeadline(std::int64_t milliseconds, const Clock& clock)
    : clock_(clock) {
  started_ = clock_.monotonicNow();
  // A caller can shorten the deadline but not stretch it: zero, negative and larger values all
  // fall back to the default.
  const std::int64_t limit = milliseconds >= 1 && milliseconds <= kCarrierDefaultDeadlineMilliseconds
                                 ? milliseconds
                                 : kCarrierDefaultDeadlineMilliseconds;
  // Milliseconds become nanoseconds, so 250 ms is stored as 250000000.
  maximumNanoseconds_ = static_cast<std::uint64_t>(limit) * 1000000ULL;
}

// Exactly reaching the limit still passes; one nanosecond more fails.
KnowledgeStatus SyncCarrierDeadline::check() const {
  const MonotonicTime now = clock_.monotonicNow();
  // Without the first comparison, a negative difference would become a huge unsigned number and
  // look like a timeout.
  if (now > started_ &&
      static_cast<std::uint64_t>((now - started_).count()) > maximumNanoseconds_) {
    return KnowledgeError{codes::kSyncTimeout, "Sync exceeded its bounded pre-commit deadline"};
  }
  return {};
}

// Extends the allowance by the size of a carrier and adds to it on each call. The inputs are
// clamped to the carrier limits first, so negative values add nothing and the products below stay
// bounded.
void SyncCarrierDeadline::allowForCarrier(std::int64_t sealedBytes, std::int64_t parts) {
  const std::uint64_t bytes = static_cast<std::uint64_t>(
      std::clamp<std::int64_t>(sealedBytes, 0, kCarrierMaximumSealedBytes + kCarrierMaximumManifestBytes));
  const std::uint64_t count =
      static_cast<std::uint64_t>(std::clamp<std::int64_t>(parts, 0, kCarrierMaximumParts));
  // Per byte in nanoseconds, exact for whole MiB: 1000 ms per 1048576 bytes.
  const std::uint64_t perMebibyte =
      static_cast<std::uint64_t>(kCarrierDeadlinePerMebibyteMilliseconds) * 1000000ULL;
  // Multiplying before dividing keeps fractions of a MiB: 1572864 bytes at 1000 ms per MiB add
  // 1500000000 ns, where dividing first would count one MiB.
  maximumNanoseconds_ += bytes * perMebibyte / 1048576ULL +
                         count * static_cast<std::uint64_t>(kCarrierDeadlinePerPartMilliseconds) * 1000000ULL;
}

// The override counts only when the test mode is exactly "1". "500" then gives 500 ms, while "0",
// a negative number or a value that does not parse gives the default, which is also the upper
// bound.
std::int64_t carrierDeadlineMillisecondsFromTest(const std::optional<std::string>& testMode,
                                                 const std::optional<std::string>& value) {
  if (!testMode || *testMode != "1" || !value) return kCarrierDefaultDeadlineMilliseconds;
  const std::optional<std::int64_t> parsed = parseDecimalInteger(*value);
  if (!parsed || *parsed <= 0) return kCarrierDefaultDeadlineMilliseconds;
  return std::min(*parsed, kCarrierDefaultDeadlineMilliseconds);
}

// --- Carrier folder ---

KnowledgeResult<CarrierDirectoryHandle> CarrierDirectoryHandle::bind(const std::string& path) {
  // O_NOFOLLOW refuses a symbolic link as the last component. The open descriptor then pins the
  // folder, so later lookups go to the same directory even if its path is renamed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return invalidSyncCarrier("Could not bind the sync carrier directory");
  // The handle owns the descriptor from here on, so the error return below closes it.
  CarrierDirectoryHandle handle(fd);
  struct stat status {};
  // Checks the opened folder itself and not the path. Any group or other permission is refused:
  // 0750 & 077 leaves 050, while 0700 leaves 0.
  if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
      (status.st_mode & 077) != 0) {
    return invalidSyncCarrier("Sync carrier directory is unsafe");
  }
  return handle;
}

// The source is left with -1, so exactly one handle closes the descriptor.
CarrierDirectoryHandle::CarrierDirectoryHandle(CarrierDirectoryHandle&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

CarrierDirectoryHandle& CarrierDirectoryHandle::operator=(CarrierDirectoryHandle&& other) noexcept {
  // Without this test, self-assignment would close the descriptor and then keep its number.
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

CarrierDirectoryHandle::~CarrierDirectoryHandle() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

KnowledgeResult<std::set<std::string>> CarrierDirectoryHandle::members(
    std::int64_t maximumEntries) const {
  // fdopendir takes over the descriptor it is given and closedir closes it, so the listing runs on
  // a duplicate and the handle stays usable.
  const int copy = ::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return invalidSyncCarrier("Could not enumerate the sync carrier");
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    ::close(copy);
    return invalidSyncCarrier("Could not enumerate the sync carrier");
  }
  std::unique_ptr<DIR, int (*)(DIR*)> closer(stream, ::closedir);
  // The duplicate shares its offset with the held descriptor; start from the first entry.
  ::rewinddir(stream);
  std::set<std::string> names;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // With a maximum of 3, the fourth entry ends the listing, so the set cannot outgrow the limit.
    // A name that safeLeaf refuses ends it with the same error.
    if (static_cast<std::int64_t>(names.size()) >= maximumEntries ||
        !PrivateStoreFiles::safeLeaf(name)) {
      return KnowledgeError{codes::kSyncCarrierTooLarge, "The sync carrier has too many files"};
    }
    struct stat status {};
    // Looked up relative to the held folder and without following links, so a symbolic link counts
    // as what it is and fails the regular file test.
    if (::fstatat(descriptor_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
      return invalidSyncCarrier("Carrier entries must be regular files");
    }
    if (!names.insert(name).second) return invalidSyncCarrier("Carrier filenames are not unique");
  }
  return names;
}

KnowledgeResult<std::string> CarrierDirectoryHandle::read(std::string_view name,
                                                          std::int64_t maximumBytes,
                                                          const std::string& tooLargeCode) const {
  // The name has to be a single leaf, because it is resolved with openat inside the held folder.
  if (!PrivateStoreFiles::safeLeaf(name) || maximumBytes < 0) {
    return invalidSyncCarrier("A carrier filename is invalid");
  }
  const std::string leaf(name);
  // O_NONBLOCK keeps the open from waiting for a writer if the name is a FIFO; the regular file
  // test below then turns it away.
  UniqueFd file(::openat(descriptor_, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) return invalidSyncCarrier("A carrier file is unavailable");
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_uid != ::geteuid() || status.st_size < 0) {
    return invalidSyncCarrier("A carrier file is unsafe");
  }
  const KnowledgeError tooLarge{tooLargeCode, "A carrier file exceeds its authenticated byte limit"};
  // Refuses a file already known to be too large before a buffer of its size is allocated.
  if (status.st_size > maximumBytes) return tooLarge;
  // Read straight into the result, sized to the file and one byte more, so a file that
  // grew since its size was taken is noticed and read on up to the limit.
  std::string bytes(static_cast<std::size_t>(status.st_size) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    // A full buffer means the file is longer than fstat said. For a file of 100 bytes the buffer
    // has 101, the first read normally fills 100 and the next returns 0, so this branch is not
    // entered.
    if (filled == bytes.size()) {
      if (static_cast<std::int64_t>(filled) > maximumBytes) break;
      // Growth stops at one byte past the limit, which is enough to prove the file too large
      // without reading the rest. A buffer of 1 byte grows to 65538 if the limit allows it.
      bytes.resize(static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(filled) * 2 + 65536, maximumBytes + 1)));
    }
    const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    // A read interrupted by a signal has moved no data, so it is repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return invalidSyncCarrier("Could not read a carrier file");
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // Drops the spare byte and any unused growth, so the size is that of the data read.
  bytes.resize(filled);
  if (static_cast<std::int64_t>(bytes.size()) > maximumBytes) return tooLarge;
  return bytes;
}

namespace CarrierDirectory {

// Picks the final path and creates the staging folder beside it, under the same parent, so that
// publishing can be a rename. Nothing is created at the final path here.
KnowledgeResult<Destination> stage(const std::string& destinationPath) {
  if (destinationPath.empty() || destinationPath.front() != '/') {
    return KnowledgeError{codes::kInvalidPath, "Sync carrier path must be absolute"};
  }
  const std::string destination = PrivateStoreFiles::normalizedSecurityPath(destinationPath);
  const std::size_t slash = destination.find_last_of('/');
  const std::string leaf = destination.substr(slash + 1);
  // "/a/b" splits into parent "/a" and leaf "b". For "/b" the slash is at 0 and the parent would
  // come out empty, so it is set to "/".
  const std::string parentPath = slash == 0 ? "/" : destination.substr(0, slash);
  if (KnowledgeStatus prepared = PrivateStoreFiles::prepareDirectory(parentPath); !prepared) {
    return prepared.error();
  }
  KnowledgeResult<std::string> parent = PrivateStoreFiles::componentSafePath(parentPath, false);
  if (!parent) return parent.error();
  // The root becomes an empty prefix, since adding "/" and the leaf to it would otherwise start
  // with two slashes.
  const std::string base = parent.value() == "/" ? "" : parent.value();
  Destination result;
  result.parent = parent.value();
  result.final = base + "/" + leaf;
  struct stat status {};
  // Reports an occupied destination before any work is done. It does not reserve the name; the
  // exclusive publication decides that at the end.
  if (leaf.empty() || ::stat(result.final.c_str(), &status) == 0) {
    return KnowledgeError{codes::kSyncCarrierExists, "Refusing to overwrite a sync carrier"};
  }
  const std::optional<std::string> uuid = randomUuid(UuidLetters::upper);
  result.staging = base + "/.orvanel-sync-carrier-" + uuid.value_or("");
  // Without a random id, mkdir is skipped, so no folder with a bare prefix appears. mkdir also
  // fails on an existing name, which means a staging folder is always newly made, and 0700 keeps
  // it private to the owner.
  if (!uuid || ::mkdir(result.staging.c_str(), 0700) != 0) {
    return KnowledgeError{codes::kBundleWriteFailed, "Could not stage a sync carrier"};
  }
  return result;
}

KnowledgeResult<CarrierDirectoryHandle> open(const std::string& path) {
  if (path.empty() || path.front() != '/') {
    return KnowledgeError{codes::kInvalidPath, "Sync carrier path must be absolute"};
  }
  KnowledgeResult<std::string> normalized = PrivateStoreFiles::componentSafePath(path, false);
  if (!normalized) return normalized.error();
  struct stat status {};
  // lstat does not follow a link at the last component. bind repeats these tests on the opened
  // descriptor, because the path could name something else by then.
  if (::lstat(normalized.value().c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) {
    return invalidSyncCarrier("Sync carrier must be a private directory");
  }
  return CarrierDirectoryHandle::bind(normalized.value());
}

// Best effort: failures are ignored, since the caller is already returning another error. A
// missing folder is simply skipped.
void removeStaging(const std::string& staging) {
  UniqueFd folder(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.valid()) {
    const int copy = ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0);
    if (DIR* stream = copy >= 0 ? ::fdopendir(copy) : nullptr) {
      // Names are gathered before anything is unlinked, because removing entries during a readdir
      // pass can affect what it returns.
      std::vector<std::string> names;
      while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      ::closedir(stream);
      // Flag 0 removes files but not directories. Should a subdirectory exist, the rmdir that
      // follows fails and the folder stays.
      for (const std::string& name : names) (void)::unlinkat(folder.get(), name.c_str(), 0);
    } else if (copy >= 0) {
      ::close(copy);
    }
  }
  (void)::rmdir(staging.c_str());
}

}  // namespace CarrierDirectory

// --- Writer ---

SyncCarrierPartWriter::SyncCarrierPartWriter(std::string directory, std::string carrierID,
                                             std::string keyPath,
                                             std::int64_t maximumPlaintextBytes,
                                             const SyncCarrierDeadline& deadline)
    : directory_(std::move(directory)),
      carrierID_(std::move(carrierID)),
      keyPath_(std::move(keyPath)),
      maximumPlaintextBytes_(maximumPlaintextBytes),
      deadline_(deadline) {
  // Part of the plaintext limit is held back, since the chunk shares the part with other JSON
  // members. Three quarters of the remainder is raw data, because Base64 turns 3 bytes into 4. A
  // limit of 2048 leaves 1024 and gives chunks of 768 bytes. Splitting the division avoids
  // overflow, and the minimum of 1 keeps stream cutting moving.
  const std::int64_t room = std::max<std::int64_t>(maximumPlaintextBytes - 1024, 1);
  rawChunkBytes_ = std::min<std::int64_t>(std::max<std::int64_t>(room / 4 * 3 + room % 4 * 3 / 4, 1),
                                          3145728);
}

KnowledgeResult<std::int64_t> SyncCarrierPartWriter::write(std::string_view kind, Json content) {
  if (KnowledgeStatus alive = deadline_.check(); !alive) return alive.error();
  // The next index is the number of finished parts, so indexes are dense from 0 and a failed write
  // uses none up.
  const std::int64_t index = static_cast<std::int64_t>(descriptors_.size());
  if (index >= kCarrierMaximumParts) {
    return KnowledgeError{codes::kSyncCarrierTooManyParts, "The sync carrier has too many parts"};
  }
  // Carrier id, index and kind are sealed together with the content. The reader compares them with
  // what it asked for, so a part from another carrier or position is noticed.
  Result<std::string> plaintext = writeJson(Json{{"schema", kCarrierPartSchema},
                                                 {"carrier_id", carrierID_},
                                                 {"index", index},
                                                 {"kind", kind},
                                                 {"content", std::move(content)}});
  if (!plaintext) return KnowledgeError{codes::kKnowledgeFailed, plaintext.error()};
  if (static_cast<std::int64_t>(plaintext.value().size()) > maximumPlaintextBytes_) {
    return KnowledgeError{codes::kSyncPartTooLarge, "A sync carrier part exceeds 8 MiB"};
  }
  // The plaintext is moved in and its buffer reused, so a large part is not held twice. The key
  // file is read for the first part and cached for later ones.
  KnowledgeResult<std::string> sealed =
      SyncCrypto::sealTextInPlace(std::move(plaintext).value(), cachedKey(keyPath_, key_));
  if (!sealed) return sealed.error();
  const std::int64_t sealedBytes = static_cast<std::int64_t>(sealed.value().size());
  if (sealedBytes > kCarrierMaximumSealedPartBytes) {
    return KnowledgeError{codes::kSyncPartTooLarge, "A sealed sync carrier part is too large"};
  }
  if (!fitsSealedTotal(ciphertextBytes_, sealedBytes)) {
    return KnowledgeError{codes::kSyncCarrierTooLarge, "The sync carrier exceeds 2 GiB encrypted"};
  }
  // Counted before the file is written, so a part whose write fails still uses up its share of the
  // total.
  ciphertextBytes_ += sealedBytes;
  const std::string name = carrierPartName(index);
  const std::string purpose = "sync bundle";
  KnowledgeResult<std::string> location = SyncCrypto::absoluteURL(directory_ + "/" + name, purpose);
  if (!location) return location.error();
  KnowledgeResult<std::string> destination =
      SyncCrypto::preparedDestinationURL(location.value(), purpose);
  if (!destination) return destination.error();
  if (KnowledgeStatus written =
          SyncCrypto::writeAtomicPrivate(sealed.value(), destination.value(), purpose);
      !written) {
    return written.error();
  }
  // Added after the file is in place, so each descriptor names a part that was written. The digest
  // covers the sealed bytes, which lets a reader check the file before decrypting it.
  descriptors_.push_back(Json{{"index", index},
                              {"name", name},
                              {"kind", kind},
                              {"ciphertext_bytes", sealedBytes},
                              {"ciphertext_sha256", sha256(sealed.value())}});
  return index;
}

// Counts raw stream bytes, before Base64 and sealing, which are limited separately in write.
// Callers claim the bytes before handing them over; a refused claim leaves the total as it was.
KnowledgeStatus SyncCarrierPartWriter::reserveLogicalBytes(std::int64_t count) {
  if (KnowledgeStatus alive = deadline_.check(); !alive) return alive;
  if (count < 0 || count > kCarrierMaximumLogicalBytes - logicalBytes_) {
    return KnowledgeError{codes::kSyncCarrierTooLarge, "The sync carrier exceeds 1 GiB"};
  }
  logicalBytes_ += count;
  return {};
}

KnowledgeStatus SyncCarrierPartWriter::reserveMessageCount(std::int64_t count) {
  if (KnowledgeStatus alive = deadline_.check(); !alive) return alive;
  // Tested against the remaining room, so a large count cannot overflow the sum.
  if (count < 0 || count > kCarrierMaximumMessages - messageCount_) {
    return KnowledgeError{codes::kSyncCarrierTooLarge, "The sync carrier exceeds 1000000 messages"};
  }
  messageCount_ += count;
  return {};
}

// --- Reader ---

KnowledgeResult<SyncCarrierPartReader> SyncCarrierPartReader::create(
    CarrierDirectoryHandle directory, std::string carrierID, std::string keyPath,
    const Json& descriptors, const SyncCarrierDeadline& deadline) {
  const KnowledgeError invalid = invalidSyncCarrier("A carrier part descriptor is invalid");
  if (!descriptors.is_array()) return invalid;
  std::map<std::int64_t, Json> byIndex;
  std::int64_t position = 0;
  for (const Json& descriptor : descriptors) {
    // Comes first because the const lookups by key below need the members to exist.
    if (!exactKeys(descriptor, {"index", "name", "kind", "ciphertext_bytes", "ciphertext_sha256"})) {
      return invalid;
    }
    const std::optional<std::int64_t> index = strictInteger(jsonMember(descriptor, "index"));
    const Json& name = descriptor["name"];
    const Json& kind = descriptor["kind"];
    const std::optional<std::int64_t> bytes =
        strictInteger(jsonMember(descriptor, "ciphertext_bytes"));
    // Each descriptor must sit at its own index and carry the name computed from it. The third one
    // needs index 2 and "part-000002.orvanel-sync", so gaps, repeats, reordering and names of
    // other files are all refused.
    if (!index || *index != position || !name.is_string() ||
        name.get_ref<const std::string&>() != carrierPartName(position) || !kind.is_string() ||
        !carrierPartKind(kind.get_ref<const std::string&>()) || !bytes || *bytes < 1 ||
        *bytes > kCarrierMaximumSealedPartBytes ||
        !lowercaseDigest(jsonMember(descriptor, "ciphertext_sha256"))) {
      return invalid;
    }
    byIndex.emplace(position, descriptor);
    ++position;
  }
  return SyncCarrierPartReader(std::move(directory), std::move(carrierID), std::move(keyPath),
                               std::move(byIndex), deadline);
}

KnowledgeResult<std::shared_ptr<const CarrierChunk>> SyncCarrierPartReader::readChunk(
    std::int64_t index, std::string_view expectedKind) const {
  // Only session chunks are candidates for keeping; memory and external record chunks are read and
  // decrypted on each call.
  const bool keeps = expectedKind == "session_header_chunk" || expectedKind == "session_message_chunk";
  // A kept chunk skips the file and the decryption, but not the deadline or the kind check: an
  // index kept as a header chunk must still be refused when asked for as a message chunk.
  if (auto found = kept_.find(index); keeps && found != kept_.end()) {
    if (KnowledgeStatus alive = deadline_->check(); !alive) return alive.error();
    if (KnowledgeStatus known = describedAs(index, expectedKind); !known) return known.error();
    return found->second;
  }
  // The chunk's Base64 is the bulk of the part: it is decoded once, where it lies in the
  // part's own buffer, which then holds the chunk's bytes.
  std::string text;
  JsonSetAside data{"data_base64", 2, {}};
  // `text` has to outlive the use of `data`, which refers to the Base64 inside that buffer.
  KnowledgeResult<Json> content = open(index, expectedKind, text, &data);
  if (!content) return content.error();
  auto chunk = std::make_shared<CarrierChunk>();
  chunk->content = std::move(content).value();
  if (std::optional<std::string_view> raw = data.rawText(jsonMember(chunk->content, "data_base64"))) {
    // Unescaping and then decoding both write to the front of the buffer they read from. This
    // works because neither output is longer than its input: 4 Base64 characters give at most 3
    // bytes. Afterwards the buffer no longer holds the part's JSON.
    const std::size_t unescaped = decodeJsonStringTo(*raw, text.data());
    // If the text is missing or does not decode, bytes stays unset. That differs from an empty
    // chunk, and it is left to the caller to judge.
    if (std::optional<std::size_t> decoded =
            base64DecodeTo(std::string_view(text.data(), unescaped), text.data())) {
      text.resize(*decoded);
      chunk->bytes = std::move(text);
    }
  }
  chunk->content.erase("data_base64");
  const std::int64_t size = chunk->bytes ? static_cast<std::int64_t>(chunk->bytes->size()) : 0;
  // A chunk beyond the remaining budget is still returned, just not kept, so asking for it again
  // reads the file again.
  if (keeps && size <= kCarrierKeptChunkBytes - keptBytes_) {
    // A kept chunk stays for the whole import: it gives back the room its sealed text took.
    if (chunk->bytes) chunk->bytes->shrink_to_fit();
    keptBytes_ += size;
    // The map and the caller share one chunk, which is why it is handed out as const.
    kept_.emplace(index, chunk);
  }
  return std::shared_ptr<const CarrierChunk>(std::move(chunk));
}

// Answers from the descriptors alone, without touching the folder. An unknown index leaves the
// pointers null and so ends in the same error as a wrong kind.
KnowledgeStatus SyncCarrierPartReader::describedAs(std::int64_t index,
                                                   std::string_view expectedKind) const {
  const auto found = descriptors_.find(index);
  const Json* kind = found == descriptors_.end() ? nullptr : jsonMember(found->second, "kind");
  const Json* name = found == descriptors_.end() ? nullptr : jsonMember(found->second, "name");
  const std::optional<std::int64_t> bytes =
      found == descriptors_.end() ? std::nullopt
                                  : strictInteger(jsonMember(found->second, "ciphertext_bytes"));
  const Json* digest =
      found == descriptors_.end() ? nullptr : jsonMember(found->second, "ciphertext_sha256");
  if (kind == nullptr || !kind->is_string() || kind->get_ref<const std::string&>() != expectedKind || name == nullptr ||
      !name->is_string() || !bytes || digest == nullptr || !digest->is_string()) {
    return invalidSyncCarrier("A referenced carrier part is missing");
  }
  return {};
}

// Returns the content with data_base64 still as text; readChunk is the variant that decodes it.
KnowledgeResult<Json> SyncCarrierPartReader::read(std::int64_t index,
                                                  std::string_view expectedKind) const {
  std::string text;
  return open(index, expectedKind, text, nullptr);
}

KnowledgeResult<Json> SyncCarrierPartReader::open(std::int64_t index, std::string_view expectedKind,
                                                  std::string& text, JsonSetAside* setAside) const {
  // The order goes from cheap to costly: deadline, descriptor, file size and digest, and
  // decryption after those.
  if (KnowledgeStatus alive = deadline_->check(); !alive) return alive.error();
  if (KnowledgeStatus known = describedAs(index, expectedKind); !known) return known.error();
  // describedAs has just confirmed the entry and its members, so at() finds it and the values
  // below can be dereferenced.
  const Json& descriptor = descriptors_.at(index);
  const Json* name = jsonMember(descriptor, "name");
  const std::optional<std::int64_t> bytes = strictInteger(jsonMember(descriptor, "ciphertext_bytes"));
  const Json* digest = jsonMember(descriptor, "ciphertext_sha256");
  KnowledgeResult<std::string> sealed =
      directory_.read(name->get_ref<const std::string&>(), kCarrierMaximumSealedPartBytes,
                      codes::kSyncCarrierTooLarge);
  if (!sealed) return sealed.error();
  // Both the length and the digest must match the descriptor before any of the bytes are
  // decrypted.
  if (static_cast<std::int64_t>(sealed.value().size()) != *bytes ||
      sha256(sealed.value()) != digest->get_ref<const std::string&>()) {
    return KnowledgeError{codes::kSyncDigestMismatch, "A carrier part ciphertext was changed"};
  }
  // The caller's buffer takes over the sealed bytes and is decrypted in place, so set-aside text
  // can point into it after this method returns.
  text = std::move(sealed).value();
  KnowledgeResult<Json> part = SyncCrypto::openTextInPlace(text, cachedKey(keyPath_, key_), setAside);
  if (!part) return part.error();
  const Json& plain = part.value();
  const KnowledgeError identity = invalidSyncCarrier("A carrier part identity is invalid");
  // Guards the key lookups below, which need each member to be present in a const object.
  if (!exactKeys(plain, {"schema", "carrier_id", "index", "kind", "content"})) return identity;
  const std::optional<std::int64_t> partIndex = strictInteger(jsonMember(plain, "index"));
  // The sealed identity must agree with this carrier, the requested index and the expected kind.
  // An intact part file copied in under another index fails here.
  if (plain["schema"] != std::string(kCarrierPartSchema) || !plain["carrier_id"].is_string() ||
      plain["carrier_id"] != carrierID_ || !partIndex || *partIndex != index ||
      !plain["kind"].is_string() || plain["kind"].get_ref<const std::string&>() != expectedKind ||
      !validPartContentKeys(plain["content"], expectedKind)) {
    return identity;
  }
  // Moves the content out of the parsed part, so `plain`, which refers to the same object, must
  // not be read afterwards.
  return std::move(part.value()["content"]);
}

}  // namespace orvanel::knowledge
