// Files that hold the user's own content: opened only when they are the user's regular
// files (never through a link, never blocking on a FIFO), and replaced whole so that a
// reader sees the old content or the new one, never a mix.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"

namespace orvanel {

// Opens `path` write-only for appending, creating it with mode 0600 when missing. Returns
// an invalid descriptor when the last component is a link, the file is not a regular file,
// belongs to another user or cannot be opened. Never truncates.
UniqueFd openPrivateAppendFile(const std::string& path);

// The call that refused a store file ("open", "stat" or "chmod") and its errno; errno 0
// when the entry opened but is not a regular file of the effective user.
struct OwnerFileError {
  std::string call;
  int error = 0;
};

// Secures the entry `name` of the folder `folder` (a directory descriptor, or AT_FDCWD
// for a path): opens it read-write without following a link and without blocking (a FIFO
// is refused, never waited on), checks that it is a regular file of the effective user and
// sets it to mode 0600 unless it has that mode already. On a read-only file system the
// entry is opened for reading instead: one already 0600 passes, another fails with
// "chmod" and EROFS. With `create`, a missing entry is made with mode 0600; without, a
// missing entry fails with "open" and ENOENT (EROFS when it cannot be made there).
Status<OwnerFileError> secureOwnerOnlyFile(int folder, const std::string& name, bool create);

// The step of a replacement that failed, what it was done to and its errno.
struct FileReplaceError {
  enum class Step { kCreate, kWrite, kSync, kRename };
  Step step = Step::kCreate;
  std::string path;  // the staged copy; the destination for kRename
  int error = 0;
};

// The failure as one line: the step, its path and the system's text ("write PATH: No space
// left on device", "rename to PATH: …").
std::string fileReplaceErrorText(const FileReplaceError& error);

// Replaces `path` with `bytes`: writes them to a new owner-only (0600) file in the same
// folder, syncs it, renames it over `path` and then syncs the folder (a folder that cannot
// be synced is not an error: the file is complete and in place). The folder must exist.
// On failure the staged copy is removed and `path` is left as it was. Replacements in one
// folder hold an flock on it in turn, and each removes the staged copies of its `path`
// that a writer stopped before its rename left behind. `mode` is the published file's mode;
// the staged copy stays owner-only until its bytes are complete and synced.
Status<FileReplaceError> replaceFileDurably(const std::string& path, std::string_view bytes,
                                            mode_t mode = 0600);

// As replaceFileDurably for the entry `name` of the open folder `folder` (a descriptor
// opened O_RDONLY | O_DIRECTORY), so that no path is walked again between the caller's
// checks of the folder and the write. The staged copy ".NAME.XXXXXX" is made with
// O_CREAT | O_EXCL | O_NOFOLLOW and renamed over `name` with renameat: a link standing at
// `name` is replaced, never followed. Error paths are names within the folder.
Status<FileReplaceError> replaceFileDurablyAt(int folder, const std::string& name, std::string_view bytes,
                                              mode_t mode = 0600);

// Reads the staged copy of a verified replacement back through its descriptor `fd` (open
// for reading and writing, its offset anywhere): at most `expectedSize` + 1 bytes from the
// start, so that a longer file shows as a mismatch. Fails with the errno of the read.
using StagedReadBack = Result<std::string, int> (*)(int fd, std::size_t expectedSize);

// The StagedReadBack of the system: pread until the end of the file or expectedSize + 1
// bytes, EINTR retried.
Result<std::string, int> readStagedCopy(int fd, std::size_t expectedSize);

// As replaceFileDurably with mode 0600, for content whose writing must be proven: after the
// sync, the staged copy is read back through `readBack` and its length and SHA-256 compared
// with `bytes`; only a match is renamed over `path`. A mismatch fails with step kWrite and
// EIO, a read error with step kWrite and its errno; either way the staged copy is removed
// and `path` is left as it was. No folder is created: a missing folder fails with kCreate.
Status<FileReplaceError> replaceFileVerified(const std::string& path, std::string_view bytes,
                                             StagedReadBack readBack = readStagedCopy);

}  // namespace orvanel
