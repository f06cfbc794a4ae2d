// O_NOFOLLOW refuses a link at the last component; O_NONBLOCK keeps a FIFO from stalling
// the open; fstat then checks what was actually opened. Replacements are staged in a new
// file made exclusively (O_EXCL) and owner-only.
#include "base/private_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/sha256.h"
#include "base/system_error.h"
#include "base/staged_copies.h"
#include "base/write_all.h"

namespace orvanel {
// The checks after the open go through the descriptor, so they judge the file that was really
// opened, whatever is renamed onto the path meanwhile. Each refusal returns an invalid descriptor,
// and the opened one is closed by its owner on the way out.
UniqueFd openPrivateAppendFile(const std::string& path) {
  int raw;
  do {
    raw = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                 0600);
  } while (raw < 0 && errno == EINTR);
  UniqueFd fd(raw);
  if (!fd.valid()) return fd;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
    return UniqueFd();
  // Regular files ignore O_NONBLOCK for writes; clear it so no later writer is surprised.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Opens first and judges afterwards through the descriptor, so the file checked is the one whose
// mode is changed. The descriptor is closed on return; the caller gets only the verdict.
Status<OwnerFileError> secureOwnerOnlyFile(int folder, const std::string& name, bool create) {
  int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  if (create) flags |= O_CREAT;
  int raw;
  do {
    raw = ::openat(folder, name.c_str(), flags, 0600);
  } while (raw < 0 && errno == EINTR);
  // The read-write open asks for write access, which a read-only file system refuses even for a
  // file that already has mode 0600.
  if (raw < 0 && errno == EROFS) {
    // Nothing on a read-only file system can be written, nor made private; a file that
    // already is needs neither.
    do {
      raw = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    // Without O_CREAT the second open reports ENOENT for a missing entry. A caller that asked for
    // creation is told EROFS instead, the reason the entry cannot be made.
    if (raw < 0 && errno == ENOENT && create) return OwnerFileError{"open", EROFS};
  }
  UniqueFd file(raw);
  if (!file.valid()) return OwnerFileError{"open", errno};
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return OwnerFileError{"stat", errno};
  // Errno 0 marks an entry that opened but is the wrong kind or another user's, as no system call
  // failed.
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return OwnerFileError{"open", 0};
  // The mask 07777 also covers the set-id and sticky bits, so 04600 is reset too. After the
  // read-only open above, the fchmod fails with EROFS.
  if ((info.st_mode & 07777) != 0600 && ::fchmod(file.get(), 0600) != 0) return OwnerFileError{"chmod", errno};
  return {};
}

namespace {

// Six letters or digits, the shape kTemporaryFileSuffix recognises as a staged copy.
std::string stagedSuffix() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6] = {};
  // A short read leaves zeros: the name is then less random, and O_EXCL still keeps it apart.
  (void)::getrandom(random, sizeof random, 0);
  std::string suffix;
  // The subtraction drops the terminating NUL, leaving 62 characters: a byte of 200 gives index
  // 200 % 62 = 14, the letter O.
  for (const unsigned char byte : random) suffix += kLetters[byte % (sizeof kLetters - 1)];
  return suffix;
}

}  // namespace

namespace {

Status<FileReplaceError> replaceStagedAt(int folder, const std::string& name, std::string_view bytes,
                                         mode_t mode, StagedReadBack readBack);

// Splits the path into a folder and an entry name, then hands the work to replaceStagedAt.
// "/a/b.txt" gives "/a" and "b.txt", "/b.txt" gives "/" and "b.txt", and a bare "b.txt" is placed
// in ".".
Status<FileReplaceError> replaceStaged(const std::string& path, std::string_view bytes, mode_t mode,
                                       StagedReadBack readBack) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string prefix = folder == "/" ? "/" : folder + "/";
  UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid()) {
    // No suffix has been drawn at this point, so the error shows the pattern of the staged name.
    return FileReplaceError{FileReplaceError::Step::kCreate, prefix + "." + name + ".XXXXXX", errno};
  }
  Status<FileReplaceError> replaced = replaceStagedAt(directory.get(), name, bytes, mode, readBack);
  if (replaced) return replaced;
  FileReplaceError error = replaced.error();
  // replaceStagedAt reports names within the folder; the prefix turns them back into paths the
  // caller can recognise.
  error.path = prefix + error.path;
  return error;
}

Status<FileReplaceError> replaceStagedAt(int folder, const std::string& name, std::string_view bytes,
                                         mode_t mode, StagedReadBack readBack) {
  using Step = FileReplaceError::Step;
  // Held until the folder is synced: replacements in one folder take turns.
  lockFolderAndRemoveAbandonedCopies(folder, name, kTemporaryFileSuffix);
  // Releases the lock on every return below. An flock belongs to the open file description, and a
  // folder descriptor passed in by a caller stays open after this call, so the lock would
  // otherwise stay held.
  struct Unlock {
    int folder;
    ~Unlock() { (void)::flock(folder, LOCK_UN); }
  } unlock{folder};
  std::string staged;
  UniqueFd file;
  // Starting with EEXIST lets the loop make its first attempt.
  int error = EEXIST;
  // A name already taken or an interrupted open draws a new suffix, up to 100 times; another
  // error, such as ENOSPC, ends the loop at once.
  for (int attempt = 0; attempt < 100 && !file.valid() && (error == EEXIST || error == EINTR); ++attempt) {
    staged = "." + name + "." + stagedSuffix();
    // Reading back needs a descriptor open for reading as well.
    file.reset(::openat(folder, staged.c_str(), (readBack != nullptr ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL |
                                                    O_NOFOLLOW | O_CLOEXEC,
                        0600));
    if (!file.valid()) error = errno;
  }
  if (!file.valid()) return FileReplaceError{Step::kCreate, staged, error};
  // Callers pass errno as an argument, so its value is copied before unlinkat can overwrite it.
  const auto failed = [folder, &staged](Step step, const std::string& where, int code) {
    ::unlinkat(folder, staged.c_str(), 0);
    return FileReplaceError{step, where, code};
  };
  if (const std::error_code written = writeAll(file.get(), bytes))
    return failed(Step::kWrite, staged, written.value());
  // Set whatever the umask took from the creation mode.
  if (::fchmod(file.get(), mode) != 0) return failed(Step::kWrite, staged, errno);
  // The sync comes before the rename: otherwise a crash could leave the final name on a file whose
  // bytes never reached the disk. It follows fchmod, so the mode is synced as well.
  if (::fsync(file.get()) != 0) return failed(Step::kSync, staged, errno);
  if (readBack != nullptr) {
    const Result<std::string, int> back = readBack(file.get(), bytes.size());
    if (!back) return failed(Step::kWrite, staged, back.error());
    // The length is compared first, which spares both hashes when the copy is short or long.
    if (back.value().size() != bytes.size() || sha256(back.value()) != sha256(bytes))
      return failed(Step::kWrite, staged, EIO);
  }
  // Both names are in one folder, so the rename swaps the entry in one step. Past this point
  // nothing is reported as a failure, because the new content is already visible.
  if (::renameat(folder, staged.c_str(), folder, name.c_str()) != 0) return failed(Step::kRename, name, errno);
  // The file is complete and in place; a folder that cannot be synced loses nothing more.
  (void)::fsync(folder);
  return {};
}

}  // namespace

Status<FileReplaceError> replaceFileDurably(const std::string& path, std::string_view bytes,
                                            mode_t mode) {
  return replaceStaged(path, bytes, mode, nullptr);
}

Status<FileReplaceError> replaceFileDurablyAt(int folder, const std::string& name, std::string_view bytes,
                                              mode_t mode) {
  return replaceStagedAt(folder, name, bytes, mode, nullptr);
}

Result<std::string, int> readStagedCopy(int fd, std::size_t expectedSize) {
  // One byte more than expected exposes a longer file: with 10 expected, a file of 12 bytes yields
  // 11, and the caller sees the lengths differ.
  std::string bytes(expectedSize + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // Writing left the file offset at the end; pread takes its own position and so starts from
    // byte 0.
    const ssize_t got = ::pread(fd, bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // Cuts off the unread zeros, so a file that ended early comes back at its real length.
  bytes.resize(filled);
  return bytes;
}

Status<FileReplaceError> replaceFileVerified(const std::string& path, std::string_view bytes,
                                             StagedReadBack readBack) {
  // A null reader falls back to the system's one, since replaceStaged takes null to mean no
  // verification.
  return replaceStaged(path, bytes, 0600, readBack != nullptr ? readBack : readStagedCopy);
}

std::string fileReplaceErrorText(const FileReplaceError& error) {
  switch (error.step) {
    case FileReplaceError::Step::kCreate: return errnoMessage("create " + error.path, error.error);
    case FileReplaceError::Step::kWrite: return errnoMessage("write " + error.path, error.error);
    case FileReplaceError::Step::kSync: return errnoMessage("sync " + error.path, error.error);
    case FileReplaceError::Step::kRename: return errnoMessage("rename to " + error.path, error.error);
  }
  // Reached only when the step holds none of the four enumerators.
  return errnoMessage(error.path, error.error);
}

}  // namespace orvanel
