// The proofs of a verified file operation: which paths it accepts, the attribute snapshot
// that shows whether a file was touched, and the bounded content digest.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace orvanel::engine {

// The largest file a verified operation accepts, and the byte bound of every digest.
inline constexpr std::uint64_t kVerifiedFileLimit = 268435456;

// A request path made comparable: `value` must be a text that begins with "/" and holds no
// NUL. "." and ".." are resolved lexically, the parent folder is resolved through links
// (kept lexical when it cannot be), and the last component is appended unchanged, so a
// final link is never followed. Nothing for a value that breaks the rule.
std::optional<std::string> verifiedFilePath(const Json& value);

// What lstat tells of the item at a path: a final link is described itself.
struct FileSnapshot {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  mode_t type = 0;  // the S_IFMT bits

  bool isRegular() const;
  bool isDirectory() const;
};

// The snapshot of `path`; fails with the platform's error text ("No such file or directory").
Result<FileSnapshot> fileSnapshot(const std::string& path);

// True when file system, file number, size, modification time and type all agree.
bool sameFileState(const FileSnapshot& first, const FileSnapshot& second);

// The SHA-256 of the whole regular file at `path` (a final link is not followed), read in
// 1 MiB chunks. Fails with the platform's error text when the open or a read fails,
// "verification requires a bounded regular file" when the open item is not a regular file
// or is larger than `maxBytes`, and "file grew beyond verification limit" when more than
// `maxBytes` bytes could be read from it.
Result<std::string> fileDigest(const std::string& path, std::uint64_t maxBytes);

}  // namespace orvanel::engine
