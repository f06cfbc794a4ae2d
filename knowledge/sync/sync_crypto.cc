// The sync key, the sealed envelope and the private files of sync, over OpenSSL's EVP
// AES-256-GCM. Sizes of nonce and tag are checked here, never left to the cipher: GCM
// would otherwise accept a tag cut to one byte and compare only that much.
#include "knowledge/sync/sync_crypto.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/random_uuid.h"
#include "base/unicode_text.h"
#include "base/unique_fd.h"
#include "base/utf8.h"

namespace orvanel::knowledge::SyncCrypto {
namespace {

// Ties the context's release to scope, so each early return in the seal and open paths frees it
// without a cleanup line of its own.
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// OpenSSL takes int lengths; big inputs go in slices.
constexpr std::size_t kCipherSlice = 1 << 20;

// The last component of an absolute path; `parent` receives the path before it.
std::string lastComponentOf(const std::string& path, std::string& parent) {
  // "/a/b" gives the parent "/a" and the leaf "b"; "/key" gives "/" and "key". A path that ends in
  // a slash, like "/a/", gives an empty leaf, which callers turn away through badLeaf where the
  // leaf names a file to be created.
  const std::size_t slash = path.rfind('/');
  parent = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// These three leaves name no file inside the parent: an empty one is the parent itself, and the
// dot forms point to the parent or out of it.
bool badLeaf(const std::string& leaf) { return leaf.empty() || leaf == "." || leaf == ".."; }

// The root is a case of its own because it already ends in the separator: "/" and "key" must give
// "/key", not "//key".
std::string joinedPath(const std::string& parent, const std::string& leaf) {
  return parent == "/" ? "/" + leaf : parent + "/" + leaf;
}

int fsyncDirectory(int fd) { return ::fsync(fd); }

// Takes both letter cases, so 'a' and 'A' are both 10. The -1 is a sentinel that callers must test
// before they combine two digits, as it would otherwise blend into the byte.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One answer for a box whose tag does not match and for a payload that opens but does not parse as
// JSON; a caller cannot tell the two apart.
KnowledgeError authenticationFailed() {
  return {codes::kSyncAuthenticationFailed, "The sync bundle could not be authenticated"};
}

KnowledgeError invalidEnvelope() {
  return {codes::kInvalidSyncEnvelope, "The sync bundle envelope is invalid"};
}

KnowledgeError envelopeTooLarge() {
  return {codes::kSyncBundleTooLarge, "The encrypted sync envelope exceeds 96 MiB"};
}

KnowledgeError payloadTooLarge() {
  return {codes::kSyncBundleTooLarge,
          "The sync payload exceeds 64 MiB; export a smaller revision batch with --limit"};
}

// Appends the Base64 text of the bytes as a JSON string, each "/" written as "\\/", as
// appendJsonString(out, base64Encode(bytes)) would, without a whole Base64 copy first.
void appendBase64JsonString(std::string& out, std::string_view bytes) {
  // The slice has to be a multiple of three. 12288 bytes encode to exactly 16384 characters
  // without padding, so the encoded slices join up to the encoding of the whole; any other size
  // would put "=" into the middle of the text.
  constexpr std::size_t kSlice = 3 * 4096;
  std::string encoded;
  out += '"';
  for (std::size_t from = 0; from < bytes.size(); from += kSlice) {
    encoded.clear();
    base64Append(encoded, bytes.substr(from, kSlice));
    std::size_t plainFrom = 0;
    // Copies the run before each slash, then the escaped slash, and moves plainFrom past it. For
    // "ab/cd" that appends "ab", then the escape, and the append after the loop adds "cd". When
    // the slice ends in a slash, that last append adds nothing.
    for (std::size_t slash = encoded.find('/'); slash != std::string::npos;
         slash = encoded.find('/', slash + 1)) {
      out.append(encoded, plainFrom, slash - plainFrom);
      out += "\\/";
      plainFrom = slash + 1;
    }
    out.append(encoded, plainFrom, std::string::npos);
  }
  out += '"';
}

// The envelope's text, exactly as writeJson writes its object (members in byte order,
// compact), written straight into one buffer of about its final size.
std::string envelopeText(std::string_view nonce, std::string_view ciphertext,
                         std::string_view tag) {
  std::string text;
  // Base64 takes four characters for three bytes; about one character in 64 is a "/" that
  // takes two. What a ciphertext ever needs beyond this margin only grows the buffer.
  const std::size_t base64Bytes = (ciphertext.size() + 2) / 3 * 4;
  // For 3,000,000 bytes of ciphertext this reserves 4,000,000 characters, 125,000 for escapes and
  // 256 for the other members. About 62,500 slashes are to be expected, so the margin is roughly
  // twice what is usually needed and the large buffer seldom has to be moved.
  text.reserve(base64Bytes + base64Bytes / 32 + 256);
  // The member names are written out in byte order by hand. A new member has to go in at its
  // sorted place, or the text no longer equals what writeJson gives for the same object.
  text += "{\"algorithm\":";
  appendJsonString(text, kAlgorithm);
  text += ",\"ciphertext\":";
  appendBase64JsonString(text, ciphertext);
  text += ",\"nonce\":";
  appendBase64JsonString(text, nonce);
  text += ",\"schema\":";
  appendJsonString(text, kEnvelopeSchema);
  text += ",\"tag\":";
  appendBase64JsonString(text, tag);
  text += '}';
  return text;
}

// Writes every byte; false on an error or a write that makes no progress.
bool writeEveryByte(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 1) return false;
    // A write may take fewer bytes than offered, so the view shrinks by what was accepted and the
    // loop offers the rest. An empty input succeeds without a write.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

namespace {

// Runs the cipher over `text` in place, slice by slice (GCM takes the output at the input).
bool cipherInPlace(EVP_CIPHER_CTX* context, std::string& text, bool encrypting) {
  auto* bytes = reinterpret_cast<unsigned char*>(text.data());
  std::size_t done = 0;
  while (done < text.size()) {
    // The smaller of slice and remainder always fits an int. A text of 2.5 MiB takes three
    // updates: two of 1 MiB and one of 512 KiB. An empty text takes none and still succeeds,
    // leaving a tag over the additional data alone.
    const int slice = static_cast<int>(std::min(kCipherSlice, text.size() - done));
    int length = 0;
    const int updated =
        encrypting ? EVP_EncryptUpdate(context, bytes + done, &length, bytes + done, slice)
                   : EVP_DecryptUpdate(context, bytes + done, &length, bytes + done, slice);
    if (updated != 1) return false;
    // In GCM an update puts out as many bytes as it takes in, so the output length also moves the
    // input position, and reading and writing stay at the same offset.
    done += static_cast<std::size_t>(length);
  }
  return true;
}

// A cipher context set up with the key, the 12-byte nonce and the additional data; nothing
// when the cipher refuses any of them.
CipherContext startedCipher(const SyncKey& key, std::string_view nonce,
                            std::string_view associatedData, bool encrypting) {
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) return nullptr;
  const auto init = encrypting ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
  // The order matters: first the cipher, then the nonce length, and only then key and nonce,
  // because the length has to be known when the nonce is read. OpenSSL gets a bare pointer and
  // reads kNonceBytes from it, so callers must have checked the nonce's size before they come
  // here.
  if (init(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
      init(context.get(), nullptr, nullptr, key.data(),
           reinterpret_cast<const unsigned char*>(nonce.data())) != 1) {
    return nullptr;
  }
  int length = 0;
  const auto update = encrypting ? EVP_EncryptUpdate : EVP_DecryptUpdate;
  // A null output pointer tells OpenSSL that these bytes are additional data: they enter the tag
  // but produce no ciphertext. They have to go in before the first byte of the text.
  if (!associatedData.empty() &&
      update(context.get(), nullptr, &length,
             reinterpret_cast<const unsigned char*>(associatedData.data()),
             static_cast<int>(associatedData.size())) != 1) {
    return nullptr;
  }
  return context;
}

// Turns the plaintext into its ciphertext where it lies; the tag, or nothing when the cipher
// fails (the text is then unspecified).
std::optional<std::string> sealInPlace(const SyncKey& key, std::string_view nonce,
                                       std::string& text, std::string_view associatedData) {
  if (nonce.size() != kNonceBytes) return std::nullopt;
  CipherContext context = startedCipher(key, nonce, associatedData, true);
  if (!context || !cipherInPlace(context.get(), text, true)) return std::nullopt;
  unsigned char tail[16];
  int length = 0;
  // GCM holds back no partial block, so the final step has nothing left to put out. A length other
  // than 0 would mean ciphertext missing from the text and counts as a failure. The tag can be
  // fetched only after this step.
  if (EVP_EncryptFinal_ex(context.get(), tail, &length) != 1 || length != 0) return std::nullopt;
  std::string tag(kTagBytes, '\0');
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) != 1) {
    return std::nullopt;
  }
  return tag;
}

// Turns the ciphertext into its plaintext where it lies; false for a box that does not
// authenticate (the text is then unspecified), a nonce other than 12 bytes or a tag other
// than 16 bytes included.
bool openInPlace(const SyncKey& key, std::string_view nonce, std::string& text,
                 std::string_view tag, std::string_view associatedData) {
  if (nonce.size() != kNonceBytes || tag.size() != kTagBytes) return false;
  CipherContext context = startedCipher(key, nonce, associatedData, false);
  if (!context || !cipherInPlace(context.get(), text, false)) return false;
  // The control call takes a pointer to mutable bytes, so the tag is handed over as a copy. It
  // must be set before the final step, which compares it with the computed one.
  std::string expected(tag);
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, expected.data()) != 1) {
    return false;
  }
  unsigned char tail[16];
  int length = 0;
  // Only this result vouches for the text. By now the buffer already holds decrypted bytes, but
  // until the tag has matched they may be anything, so callers must drop them on false.
  return EVP_DecryptFinal_ex(context.get(), tail, &length) > 0;
}

}  // namespace

// The copying counterpart of sealTextInPlace for callers that bring their own nonce. The caller
// must not use a nonce twice with the same key, since GCM loses both secrecy and authenticity
// then.
std::optional<SealedBox> sealBytes(const SyncKey& key, std::string_view nonce,
                                   std::string_view plaintext, std::string_view associatedData) {
  if (nonce.size() != kNonceBytes) return std::nullopt;
  SealedBox box;
  box.ciphertext = std::string(plaintext);
  std::optional<std::string> tag = sealInPlace(key, nonce, box.ciphertext, associatedData);
  if (!tag) return std::nullopt;
  box.nonce = std::string(nonce);
  box.tag = std::move(*tag);
  return box;
}

// Works on a copy, so the box stays as it was. A wrong key, a changed ciphertext, nonce or tag,
// and additional data that differs from the sealing call all end in the same empty result.
std::optional<std::string> openBytes(const SyncKey& key, const SealedBox& box,
                                     std::string_view associatedData) {
  if (box.nonce.size() != kNonceBytes || box.tag.size() != kTagBytes) return std::nullopt;
  std::string text = box.ciphertext;
  if (!openInPlace(key, box.nonce, text, box.tag, associatedData)) return std::nullopt;
  return text;
}

KnowledgeResult<std::string> absoluteURL(std::string_view path, const std::string& purpose) {
  // The empty check comes first because front() on an empty view is undefined.
  if (path.empty() || path.front() != '/') {
    return KnowledgeError{codes::kInvalidPath, "The " + purpose + " path must be absolute"};
  }
  return PrivateStoreFiles::normalizedSecurityPath(path);
}

namespace {

// `message` with `from` at its start replaced by `to`; unchanged without it.
std::string reworded(const std::string& message, std::string_view from, const std::string& to) {
  return message.starts_with(from) ? to + message.substr(from.size()) : message;
}

// The folder checks' refusals speak of the knowledge store; a destination's folder is the
// one that holds the key or bundle, so the message speaks of that instead, and keeps what
// follows: the folder that broke a rule, and what to do (the code stays).
KnowledgeError namingTheFolderOf(KnowledgeError error, const std::string& purpose) {
  // Rewords by error code; an error with any other code goes through untouched. Where the message
  // is reworded, only its opening is replaced, so these prefixes must match the folder checks'
  // wording exactly, or the message keeps speaking of the knowledge store.
  if (error.code == codes::kStorePermissionsUnsafe) {
    error.message = reworded(error.message, "Knowledge store must be a private owner-owned directory, not a link",
                             "The " + purpose + " folder must be a private owner-owned directory, not a link");
  } else if (error.code == codes::kStorePermissionsFailed) {
    error.message = "Could not make the " + purpose + " folder owner-only";
  } else if (error.code == codes::kStorePathUnsafe) {
    // At most one of the two rewordings takes effect: after the first has matched, the message
    // starts with "The " and the second prefix no longer fits.
    error.message = reworded(error.message, "Knowledge store path component is unsafe",
                             "The " + purpose + " path component is unsafe");
    error.message = reworded(error.message, "Could not bind the knowledge store root",
                             "Could not bind the root of the " + purpose + " path");
  }
  return error;
}

}  // namespace

// Works from the folder to the file: the parent is prepared and then walked, and the leaf is
// judged last, so a bad filename is reported only once the folder has passed. Whether something
// already exists at the leaf is left to the writer that receives the path.
KnowledgeResult<std::string> preparedDestinationURL(const std::string& location,
                                                    const std::string& purpose) {
  std::string parent;
  const std::string leaf = lastComponentOf(location, parent);
  if (KnowledgeStatus prepared = PrivateStoreFiles::prepareDirectory(parent); !prepared) {
    return namingTheFolderOf(prepared.error(), purpose);
  }
  KnowledgeResult<std::string> safeParent = PrivateStoreFiles::componentSafePath(parent, false);
  if (!safeParent) return namingTheFolderOf(safeParent.error(), purpose);
  if (badLeaf(leaf)) {
    return KnowledgeError{codes::kInvalidPath, "The " + purpose + " filename is invalid"};
  }
  return joinedPath(safeParent.value(), leaf);
}

KnowledgeResult<std::string> safeExistingURL(const std::string& location,
                                             const std::string& purpose) {
  // Nothing there is said as such, before the walk could call it unsafe.
  struct stat status {};
  // lstat looks at the last component itself, so a dangling link counts as present and goes on to
  // the walk. Other failures, such as a folder that may not be searched, also go on, and the walk
  // decides what to say.
  if (::lstat(location.c_str(), &status) != 0 && errno == ENOENT) {
    return KnowledgeError{codes::kFileNotFound, "The " + purpose + " does not exist or is unsafe"};
  }
  const KnowledgeError unsafe{codes::kInsecureFile,
                              "The " + purpose + " path contains an unsafe component"};
  std::string parent;
  const std::string leaf = lastComponentOf(location, parent);
  KnowledgeResult<std::string> safeParent = PrivateStoreFiles::componentSafePath(parent, false);
  if (!safeParent) {
    // Only the store's "unsafe path" code is translated to the message for this file; other errors
    // of the walk keep their own code and text.
    return safeParent.error().code == codes::kStorePathUnsafe ? unsafe : safeParent.error();
  }
  const std::string joined = joinedPath(safeParent.value(), leaf);
  // The parent has been checked alone; this second walk includes the file's own name. The path
  // returned is the one built on the checked parent.
  KnowledgeResult<std::string> whole = PrivateStoreFiles::componentSafePath(joined, false);
  if (!whole) return whole.error().code == codes::kStorePathUnsafe ? unsafe : whole.error();
  return joined;
}

KnowledgeResult<std::string> readPrivateRegularFile(const std::string& location,
                                                    const PrivateReadRules& rules) {
  // O_NOFOLLOW makes the open fail if the last component is a link. O_NONBLOCK keeps the open from
  // waiting for a writer if the path is a FIFO, which the type check below then refuses.
  UniqueFd fd(::open(location.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    return KnowledgeError{codes::kFileNotFound,
                          "The " + rules.purpose + " does not exist or is unsafe"};
  }
  struct stat status {};
  // The checks ask the open descriptor, not the path, so they apply to the very file that is read
  // afterwards, even if the name is pointed elsewhere in the meantime.
  if (::fstat(fd.get(), &status) != 0 || status.st_uid != ::geteuid() ||
      !S_ISREG(status.st_mode)) {
    return KnowledgeError{codes::kInsecureFile, "The " + rules.purpose +
                                                    " must be a current-user-owned regular file, "
                                                    "not a link"};
  }
  // Any bit for group or others refuses the file: 0640 leaves 0040 and fails, 0600 leaves 0 and
  // passes. loadKey asks for this rule, readBundle does not.
  if (rules.requirePrivateMode && (status.st_mode & 0077) != 0) {
    return KnowledgeError{codes::kInsecureKeyPermissions, "The sync key must be owner-only"};
  }
  const KnowledgeError tooLarge{rules.tooLargeCode, rules.tooLargeMessage};
  if (status.st_size < 0 || status.st_size > rules.maximumBytes) return tooLarge;
  // One byte more than allowed may be read, which is how a file that grew after fstat is noticed.
  // With a limit of 1024 the cap is 1025; reaching it ends the loop, and the size check after it
  // refuses the file.
  const std::int64_t cap = rules.maximumBytes + 1;
  std::string buffer(static_cast<std::size_t>(std::min<std::int64_t>(cap, 65536)), '\0');
  std::string bytes;
  while (static_cast<std::int64_t>(bytes.size()) <= rules.maximumBytes) {
    // The loop condition keeps at least one byte to ask for, so a read of 0 can only mean the end
    // of the file.
    const std::int64_t want = std::min<std::int64_t>(cap - static_cast<std::int64_t>(bytes.size()),
                                                     static_cast<std::int64_t>(buffer.size()));
    ssize_t got;
    do {
      got = ::read(fd.get(), buffer.data(), static_cast<std::size_t>(want));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return KnowledgeError{rules.readCode, "Could not read the " + rules.purpose};
    if (got == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
  if (static_cast<std::int64_t>(bytes.size()) > rules.maximumBytes) return tooLarge;
  return bytes;
}

KnowledgeStatus writeExclusive(std::string_view bytes, const std::string& location,
                               const PrivateStoreFiles::DirectorySync& syncDirectory) {
  // O_EXCL fails if anything has this name, a dangling link included, so an existing key is left
  // alone. It also means that the file removed by `fail` below is the one this call created. The
  // mode is set at creation, so there is no moment when others could open the key.
  UniqueFd fd(::open(location.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0600));
  if (!fd.valid()) {
    return KnowledgeError{codes::kKeyCreateFailed, "Could not exclusively create the sync key"};
  }
  auto fail = [&](const std::string& message) -> KnowledgeStatus {
    fd.reset();
    // Ignoring the result on purpose: the failure reported is the write's.
    ::unlink(location.c_str());
    return KnowledgeError{codes::kKeyWriteFailed, message};
  };
  if (!writeEveryByte(fd.get(), bytes)) return fail("Could not write the sync key");
  if (::fsync(fd.get()) != 0) return fail("Could not persist the sync key");
  // A key that a power loss can take away would leave bundles sealed with it unreadable:
  // the folder entry is flushed as well.
  std::string parent;
  lastComponentOf(location, parent);
  UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // An empty `syncDirectory` selects fsync; a caller may pass its own to replace the flush. The
  // conditional may yield a temporary, whose life the const reference extends to the end of the
  // function.
  const PrivateStoreFiles::DirectorySync& flush =
      syncDirectory ? syncDirectory : PrivateStoreFiles::DirectorySync(fsyncDirectory);
  // A failed flush removes the key again, so an error here leaves no key behind that the caller
  // was told had failed. writeAtomicPrivate differs: there the new file is already in place.
  if (!folder.valid() || flush(folder.get()) != 0) return fail("Could not persist the sync key");
  return {};
}

KnowledgeResult<Json> createKey(const std::string& path) {
  const std::string purpose = "sync key";
  KnowledgeResult<std::string> location = absoluteURL(path, purpose);
  if (!location) return location.error();
  // An existing file is refused as such before its folder is judged: whatever the folder,
  // the key there is never replaced.
  struct stat existing {};
  // This check gives the early, clear answer. stat follows links, so a dangling one passes here;
  // the exclusive open in writeExclusive is what finally decides, also for a file created in
  // between.
  if (::stat(location.value().c_str(), &existing) == 0) {
    return KnowledgeError{codes::kKeyExists, "Refusing to overwrite the existing sync key"};
  }
  KnowledgeResult<std::string> destination = preparedDestinationURL(location.value(), purpose);
  if (!destination) return destination.error();
  SyncKey key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    return KnowledgeError{codes::kKnowledgeFailed, "The random source could not make a sync key"};
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  // Each byte becomes two lowercase digits, high half first: 0xA7 gives "a7". The 32 bytes make 64
  // digits and, with the newline, a file of 65 bytes; loadKey trims the newline off again.
  for (unsigned char byte : key) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xF]);
  }
  text.push_back('\n');
  if (KnowledgeStatus written = writeExclusive(text, destination.value()); !written) {
    return written.error();
  }
  // The result describes the key file but does not contain the key, so it can be shown to the
  // user.
  return Json{{"path", destination.value()}, {"algorithm", kAlgorithm}, {"owner_only", true}};
}

KnowledgeResult<SyncKey> loadKey(const std::string& path) {
  const std::string purpose = "sync key";
  KnowledgeResult<std::string> location = absoluteURL(path, purpose);
  if (!location) return location.error();
  KnowledgeResult<std::string> safe = safeExistingURL(location.value(), purpose);
  if (!safe) return safe.error();
  // A key file needs 65 bytes; the limit of 1024 leaves room for surrounding white space and still
  // bounds what is read.
  KnowledgeResult<std::string> bytes = readPrivateRegularFile(
      safe.value(), {1024, true, codes::kInvalidKey, "The sync key is too large",
                     codes::kKeyReadFailed, purpose});
  if (!bytes) return bytes.error();
  if (!isValidUtf8(bytes.value())) {
    return KnowledgeError{codes::kInvalidKey, "The sync key is not valid UTF-8"};
  }
  const std::string_view text = trimmedWhiteSpace(bytes.value());
  // Counts characters as a reader sees them, not bytes. A text of 64 characters with one "é" among
  // them therefore passes the count and is then reported as non-hexadecimal rather than as having
  // the wrong length.
  const std::vector<std::string_view> characters = graphemeClusters(text);
  if (characters.size() != 64) {
    return KnowledgeError{codes::kInvalidKey,
                          "The sync key must contain exactly 32 bytes as hexadecimal"};
  }
  SyncKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    const std::string_view high = characters[2 * i];
    const std::string_view low = characters[2 * i + 1];
    // A character of several bytes is no hex digit, and the size check keeps its first byte from
    // being judged alone.
    const int h = high.size() == 1 ? hexValue(high[0]) : -1;
    const int l = low.size() == 1 ? hexValue(low[0]) : -1;
    if (h < 0 || l < 0) {
      return KnowledgeError{codes::kInvalidKey, "The sync key contains non-hexadecimal data"};
    }
    // "a7" gives 10 * 16 + 7 = 167. Both digits are known to lie in 0 to 15 here, so the value
    // fits a byte.
    key[i] = static_cast<unsigned char>(h * 16 + l);
  }
  return key;
}

KnowledgeResult<std::string> seal(const Json& payload, const std::string& keyPath) {
  Result<std::string> plaintext = writeJson(payload);
  if (!plaintext) return KnowledgeError{codes::kKnowledgeFailed, plaintext.error()};
  // The payload is turned into text before the key is loaded, so a payload that cannot be written
  // is reported first. Moving the text in lets the sealing reuse its buffer.
  return sealTextInPlace(std::move(plaintext).value(), [&] { return loadKey(keyPath); });
}

KnowledgeResult<std::string> sealText(std::string_view plaintext, const std::string& keyPath) {
  return sealText(plaintext, [&] { return loadKey(keyPath); });
}

KnowledgeResult<std::string> sealText(std::string_view plaintext, const SyncKeySource& keySource) {
  // The key is asked for before the size is checked, as in sealTextInPlace, so a call with both a
  // bad key and too much text reports the key. The lambda below hands on the key already obtained,
  // and the caller's source is asked just once.
  KnowledgeResult<SyncKey> key = keySource();
  if (!key) return key.error();
  // Known before the copy is made; sealTextInPlace answers the same.
  if (static_cast<std::int64_t>(plaintext.size()) > kMaximumPlaintextBytes) {
    return payloadTooLarge();
  }
  return sealTextInPlace(std::string(plaintext), [&] { return key; });
}

KnowledgeResult<std::string> sealTextInPlace(std::string plaintext,
                                             const SyncKeySource& keySource) {
  KnowledgeResult<SyncKey> key = keySource();
  if (!key) return key.error();
  if (static_cast<std::int64_t>(plaintext.size()) > kMaximumPlaintextBytes) {
    return payloadTooLarge();
  }
  std::string nonce(kNonceBytes, '\0');
  // Every seal draws a fresh random nonce. Using one twice under the same key would break GCM, so
  // the nonce must not be cached or derived from the payload.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceBytes) != 1) {
    return KnowledgeError{codes::kKnowledgeFailed, "The random source could not make a nonce"};
  }
  // The schema name goes in as additional data: it is not hidden, but the tag covers it.
  // openTextInPlace must pass the same name, or no envelope opens. From here on `plaintext` holds
  // the ciphertext.
  std::optional<std::string> tag = sealInPlace(key.value(), nonce, plaintext, kEnvelopeSchema);
  if (!tag) {
    return KnowledgeError{codes::kKnowledgeFailed, "AES-GCM could not seal the sync payload"};
  }
  std::string envelope = envelopeText(nonce, plaintext, *tag);
  // The final size depends on how many slashes the Base64 text happens to contain, so it is
  // measured on the finished text. 64 MiB of payload take 89,478,488 characters before escapes,
  // against a limit of 100,663,296 bytes for 96 MiB.
  if (static_cast<std::int64_t>(envelope.size()) > kMaximumEnvelopeBytes) {
    return envelopeTooLarge();
  }
  return envelope;
}

KnowledgeResult<Json> open(std::string_view envelope, const std::string& keyPath) {
  return open(envelope, [&] { return loadKey(keyPath); });
}

KnowledgeResult<Json> open(std::string_view envelope, const SyncKeySource& keySource) {
  // Checked before the copy, so an oversized envelope costs no second buffer; openTextInPlace
  // repeats the check for callers that come to it directly.
  if (static_cast<std::int64_t>(envelope.size()) > kMaximumEnvelopeBytes) {
    return envelopeTooLarge();
  }
  std::string text(envelope);
  return openTextInPlace(text, keySource, nullptr);
}

KnowledgeResult<Json> openTextInPlace(std::string& text, const SyncKeySource& keySource,
                                      JsonSetAside* payloadSetAside) {
  // `text` is working space: it goes from envelope to ciphertext to plaintext in one buffer. A
  // caller must not count on its old content afterwards, and on an error must not use what is left
  // in it.
  if (static_cast<std::int64_t>(text.size()) > kMaximumEnvelopeBytes) {
    return envelopeTooLarge();
  }
  // The ciphertext is by far the largest member: it is left in the text, to be decoded
  // where it lies.
  JsonSetAside ciphertextText{"ciphertext", 1, {}};
  Result<Json> document = parseJsonDocument(text, ciphertextText);
  if (!document) return KnowledgeError{codes::kKnowledgeFailed, document.error()};
  const Json& object = document.value();
  // Gives null for a missing member and for one that is not a string, so both end in the same
  // envelope error below.
  auto stringMember = [&](std::string_view name) -> const std::string* {
    const Json* member = jsonMember(object, name);
    return member != nullptr && member->is_string() ? member->get_ptr<const std::string*>()
                                                    : nullptr;
  };
  const std::string* schema = stringMember("schema");
  if (schema == nullptr || *schema != kEnvelopeSchema) return invalidEnvelope();
  const std::string* algorithm = stringMember("algorithm");
  if (algorithm == nullptr || *algorithm != kAlgorithm) return invalidEnvelope();
  const std::string* nonceText = stringMember("nonce");
  // This view points into `text`, so the buffer must not be resized or overwritten before the
  // ciphertext has been decoded from it.
  const std::optional<std::string_view> ciphertext =
      ciphertextText.rawText(jsonMember(object, "ciphertext"));
  const std::string* tagText = stringMember("tag");
  if (nonceText == nullptr || !ciphertext || tagText == nullptr) return invalidEnvelope();
  // Only the Base64 form is judged here. A nonce or tag of the wrong length passes and is refused
  // by openInPlace, so it shows up as an authentication failure and not as an invalid envelope.
  const std::optional<std::string> nonce = base64Decode(*nonceText);
  const std::optional<std::string> tag = base64Decode(*tagText);
  if (!nonce || !tag) return invalidEnvelope();
  // Both decodings only shorten the text, so the ciphertext is decoded to the start of the
  // envelope's own buffer; the members already read live in the document.
  const std::size_t unescaped = decodeJsonStringTo(*ciphertext, text.data());
  // Two passes over the same buffer: the first has turned each escaped slash back into one
  // character, the second turns four characters into three bytes. Writing never overtakes reading.
  const std::optional<std::size_t> sealed =
      base64DecodeTo(std::string_view(text.data(), unescaped), text.data());
  if (!sealed) return invalidEnvelope();
  // Cuts off the rest of the envelope behind the decoded bytes. Without this the leftover would be
  // deciphered as well and the tag could not match.
  text.resize(*sealed);
  // The key is asked for only once the envelope is well-formed, so a malformed one is reported as
  // such whatever state the key is in.
  KnowledgeResult<SyncKey> key = keySource();
  if (!key) return key.error();
  // The ciphertext becomes the plaintext where it lies.
  if (!openInPlace(key.value(), *nonce, text, *tag, kEnvelopeSchema)) {
    return authenticationFailed();
  }
  // Parsing waits until the tag has matched, so the JSON reader sees no unauthenticated bytes.
  // What a set-aside leaves out of the document stays in `text`, so the caller has to keep that
  // buffer as long as it uses the member.
  Result<Json> payload = payloadSetAside != nullptr ? parseJsonDocument(text, *payloadSetAside)
                                                    : parseJsonDocument(text);
  if (!payload) return authenticationFailed();
  if (payload.value().is_array()) {
    return KnowledgeError{codes::kInvalidSyncPayload, "The decrypted sync payload is invalid"};
  }
  return std::move(payload).value();
}

KnowledgeResult<std::string> readBundle(const std::string& path) {
  const std::string purpose = "sync bundle";
  KnowledgeResult<std::string> location = absoluteURL(path, purpose);
  if (!location) return location.error();
  KnowledgeResult<std::string> safe = safeExistingURL(location.value(), purpose);
  if (!safe) return safe.error();
  // The private mode is not required here, as the content is encrypted; a bundle with mode 0644
  // can be read. It must still be a regular file owned by the current user.
  return readPrivateRegularFile(
      safe.value(),
      {kMaximumEnvelopeBytes, false, codes::kSyncBundleTooLarge,
       "The encrypted sync envelope exceeds 96 MiB", codes::kBundleReadFailed, purpose});
}

KnowledgeStatus writeAtomicPrivate(std::string_view bytes, const std::string& location,
                                   const std::string& purpose,
                                   const PrivateStoreFiles::DirectorySync& syncDirectory) {
  const KnowledgeError unsafeParent{codes::kBundleWriteFailed,
                                    "The " + purpose + " parent directory is unsafe"};
  std::string parent;
  const std::string leaf = lastComponentOf(location, parent);
  // This descriptor anchors everything below: the inspection, the staging file, the rename and the
  // flush all work relative to it, so they stay in one folder even if its path is changed
  // meanwhile.
  UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return unsafeParent;
  struct stat folderStatus {};
  // A folder owned by root is accepted next to the user's own, so a bundle can go to a system
  // folder the user may write to.
  if (::fstat(folder.get(), &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode) ||
      (folderStatus.st_uid != ::geteuid() && folderStatus.st_uid != 0)) {
    return unsafeParent;
  }
  if (badLeaf(leaf)) {
    return KnowledgeError{codes::kBundleWriteFailed, "The " + purpose + " filename is invalid"};
  }
  struct stat existing {};
  // Looks at the name without following it, so a link is seen as a link and refused. A regular
  // file of the current user is accepted and will be replaced; a missing one is the normal case,
  // told apart by ENOENT.
  if (::fstatat(folder.get(), leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(existing.st_mode) || existing.st_uid != ::geteuid()) {
      return KnowledgeError{codes::kInsecureFile, "The " + purpose + " destination is unsafe"};
    }
  } else if (errno != ENOENT) {
    return KnowledgeError{codes::kBundleWriteFailed,
                          "Could not inspect the " + purpose + " destination"};
  }
  const std::optional<std::string> uuid = randomUuid(UuidLetters::upper);
  const KnowledgeError stageFailed{codes::kBundleWriteFailed, "Could not stage the " + purpose};
  if (!uuid) return stageFailed;
  // The staging file lies in the destination's own folder because a rename is atomic only within
  // one file system. The random name keeps parallel writers apart, and O_EXCL refuses a name that
  // is already taken.
  const std::string staging = ".orvanel-sync-" + *uuid;
  UniqueFd file(::openat(folder.get(), staging.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) return stageFailed;
  auto fail = [&](const std::string& message) -> KnowledgeStatus {
    file.reset();
    // Ignoring the result on purpose: the failure reported is the write's.
    ::unlinkat(folder.get(), staging.c_str(), 0);
    return KnowledgeError{codes::kBundleWriteFailed, message};
  };
  if (!writeEveryByte(file.get(), bytes)) return fail("Could not write the " + purpose);
  // The creation mode is narrowed by the umask; fchmod sets exactly 0600. The flush must come
  // before the rename, or a power loss could leave the final name on a file whose content never
  // reached the disk.
  if (::fchmod(file.get(), 0600) != 0 || ::fsync(file.get()) != 0) {
    return fail("Could not commit the " + purpose);
  }
  // The rename swaps the name in one step: a reader finds either the whole old file or the whole
  // new one. Up to here a failure leaves the destination as it was.
  if (::renameat(folder.get(), staging.c_str(), folder.get(), leaf.c_str()) != 0) {
    return fail("Could not commit the " + purpose);
  }
  const PrivateStoreFiles::DirectorySync& flush =
      syncDirectory ? syncDirectory : PrivateStoreFiles::DirectorySync(fsyncDirectory);
  // `fail` is not used here: the staging name is gone and the new file is already in place. The
  // separate code lets a caller tell "installed, perhaps not yet durable" from "not written".
  if (flush(folder.get()) != 0) {
    return KnowledgeError{codes::kBundleCommitUnknown,
                          "The " + purpose +
                              " was installed but directory durability is unknown; do not "
                              "retry automatically"};
  }
  return {};
}

}  // namespace orvanel::knowledge::SyncCrypto
