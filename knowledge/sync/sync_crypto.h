// SyncCrypto: the sync key file, the AES-256-GCM sealed envelope every encrypted sync file
// is, and the private-file rules those files share (absolute paths, destinations in an
// owner-only folder, reads that never follow a link nor block on a FIFO, exclusive and
// atomic writes). Stateless; every call runs on the caller's thread and takes no lock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/json_reader.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/store/private_store_files.h"

namespace orvanel::knowledge::SyncCrypto {

inline constexpr std::string_view kEnvelopeSchema = "orvanel.sync.envelope.v1";
inline constexpr std::string_view kAlgorithm = "AES-256-GCM";
// The largest plaintext sealed into one envelope, and the largest envelope text.
inline constexpr std::int64_t kMaximumPlaintextBytes = 67108864;
inline constexpr std::int64_t kMaximumEnvelopeBytes = 100663296;
inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;

using SyncKey = std::array<unsigned char, 32>;
// Where a seal or an open takes its key from, asked only at the step the key is needed (a
// carrier's writer and reader load the key file once and answer from memory afterwards).
using SyncKeySource = std::function<KnowledgeResult<SyncKey>()>;

// Creates a new owner-only key file (64 lowercase hexadecimal digits and a line feed) at
// the absolute path, its folder created owner-only when missing, and flushes the file and
// then its folder. Returns {"algorithm": "AES-256-GCM", "owner_only": true, "path": the
// normalized path}. Errors: invalid_path, key_exists (anything at the path, links
// followed; checked before the folder), key_create_failed, key_write_failed (the file is
// removed again), and the folder checks' store_* errors.
KnowledgeResult<Json> createKey(const std::string& path);

// The 32 bytes of an owner-only key file of the effective user, reached without links:
// up to 1024 bytes of UTF-8 text that, trimmed of white space, is 64 hexadecimal digits
// of either case. Errors: invalid_path, insecure_file, file_not_found,
// insecure_key_permissions, invalid_key, key_read_failed.
KnowledgeResult<SyncKey> loadKey(const std::string& path);

// The envelope text of the payload (compact sorted JSON) sealed under the key file with
// a fresh random nonce. Errors: loadKey's, sync_bundle_too_large (plaintext over 64 MiB,
// envelope over 96 MiB), knowledge_failed for a payload the writer refuses or a cipher
// failure.
KnowledgeResult<std::string> seal(const Json& payload, const std::string& keyPath);
// The same for a payload already written as compact sorted JSON text.
KnowledgeResult<std::string> sealText(std::string_view plaintext, const std::string& keyPath);
KnowledgeResult<std::string> sealText(std::string_view plaintext, const SyncKeySource& key);
// The same for a plaintext the caller hands over: it is encrypted where it lies, so a big
// payload is never held twice.
KnowledgeResult<std::string> sealTextInPlace(std::string plaintext, const SyncKeySource& key);

// The payload object of an envelope text. Checks, in order: the envelope size
// (sync_bundle_too_large), the JSON text (knowledge_failed with the reader's message), the
// envelope's members and Base64 (invalid_sync_envelope), the key (loadKey's errors), then
// authentication: a nonce other than 12 bytes, a tag other than 16 bytes, a failed tag and
// a plaintext that is no JSON object or array are sync_authentication_failed; an array is
// invalid_sync_payload.
KnowledgeResult<Json> open(std::string_view envelope, const std::string& keyPath);
KnowledgeResult<Json> open(std::string_view envelope, const SyncKeySource& key);
// The same for an envelope text the caller hands over, opened where it lies: on success
// `text` holds the plaintext, and the payload members `payloadSetAside` names (none when
// it is nullptr) are left undecoded in the payload, their raw texts listed as views of
// `text`, valid while it is left unchanged. On failure `text` is unspecified.
KnowledgeResult<Json> openTextInPlace(std::string& text, const SyncKeySource& key,
                                      JsonSetAside* payloadSetAside);

// The bytes of a bundle file: own regular file, reached without links, at most 96 MiB;
// group and other read bits are allowed.
KnowledgeResult<std::string> readBundle(const std::string& path);

// The lexically normalized absolute path; invalid_path "The P path must be absolute" for
// a path not starting with "/".
KnowledgeResult<std::string> absoluteURL(std::string_view path, const std::string& purpose);

// Prepares the location's parent as an owner-only folder (created when missing, refused
// with group or other bits) reached without links, and returns the normalized parent
// joined with the last component. invalid_path "The P filename is invalid" for an empty,
// "." or ".." last component. The folder checks' refusals keep their codes and speak of
// the P, followed as the store's are by the folder, the rule it breaks and what to do:
// store_permissions_unsafe "The P folder must be a private owner-owned directory, not a
// link: ...", store_path_unsafe "The P path component is unsafe: NAME (errno N): ...",
// store_permissions_failed "Could not make the P folder owner-only".
KnowledgeResult<std::string> preparedDestinationURL(const std::string& location,
                                                    const std::string& purpose);

// The location when the whole path exists and is free of links; file_not_found "The P does
// not exist or is unsafe" when nothing is at the path (or a folder on the way is missing),
// insecure_file "The P path contains an unsafe component" otherwise.
KnowledgeResult<std::string> safeExistingURL(const std::string& location,
                                             const std::string& purpose);

// A bounded read of an own regular file, opened without following a link or blocking.
struct PrivateReadRules {
  std::int64_t maximumBytes = 0;
  bool requirePrivateMode = false;
  std::string tooLargeCode;
  std::string tooLargeMessage;
  std::string readCode;
  std::string purpose;
};
KnowledgeResult<std::string> readPrivateRegularFile(const std::string& location,
                                                    const PrivateReadRules& rules);

// Creates the key file exclusively (mode 0600, no link followed), writes and flushes it,
// then flushes its folder. After a failed write or flush the file is removed.
// `syncDirectory` replaces the folder flush in tests.
KnowledgeStatus writeExclusive(std::string_view bytes, const std::string& location,
                               const PrivateStoreFiles::DirectorySync& syncDirectory = {});

// Replaces the file at the location atomically: staged as ".orvanel-sync-UUID" in the same
// folder, flushed, renamed over the destination through one held folder descriptor, then
// the folder is flushed with `syncDirectory` (fsync by default). Errors: bundle_write_failed
// (destination unchanged, staging removed), insecure_file for a destination that is a link,
// folder or another user's file, and bundle_commit_unknown when only the folder flush
// failed (the new file is in place).
KnowledgeStatus writeAtomicPrivate(std::string_view bytes, const std::string& location,
                                   const std::string& purpose,
                                   const PrivateStoreFiles::DirectorySync& syncDirectory = {});

// The cipher itself: AES-256-GCM with a 12-byte nonce and a 16-byte tag.
struct SealedBox {
  std::string nonce;
  std::string ciphertext;
  std::string tag;
};

// Seals under the key with the given nonce (12 bytes); nothing when the cipher fails.
std::optional<SealedBox> sealBytes(const SyncKey& key, std::string_view nonce,
                                   std::string_view plaintext, std::string_view associatedData);

// The plaintext when the box authenticates under the key and the additional data; nothing
// for any other box, a nonce other than 12 bytes or a tag other than 16 bytes included.
std::optional<std::string> openBytes(const SyncKey& key, const SealedBox& box,
                                     std::string_view associatedData);

}  // namespace orvanel::knowledge::SyncCrypto
