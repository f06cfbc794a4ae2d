// The file is replaced whole at each write: a staged copy is written and synced, then
// renamed over the old one, and the folder is synced.
#include "app/core/prefs/preference_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/core/prefs/unreadable_file.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/private_directory.h"
#include "base/private_file.h"
#include "base/regular_file.h"
#include "base/staged_copies.h"
#include "base/system_error.h"
#include "base/unique_fd.h"
#include "base/user_folders.h"

namespace orvanel::app {
namespace {

// 8,388,608 bytes; a file that exceeds it takes the same set-aside path as one that does not
// parse.
constexpr std::size_t kLargestPreferencesFile = 8 * 1024 * 1024;

}  // namespace

std::string PreferenceStore::standardPath(const UserFolder& folder) {
  return folder.path() + "/" + kBundleIdentifier + ".json";
}

std::optional<std::string> PreferenceStore::suitePath(const UserFolder& folder, const std::string& name) {
  // A slash would let the name point outside `folder`: "a/b" would become the file "b.json" in a
  // subfolder "a".
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
  return folder.path() + "/" + name + ".json";
}

PreferenceStore::PreferenceStore(UserFolder folder, std::string path, const Clock& clock)
    : folder_(std::move(folder)), path_(std::move(path)) {
  // Runs without mutex_, since no other thread can know the object during its construction.
  load(clock);
}

void PreferenceStore::load(const Clock& clock) {
  const std::size_t slash = path_.rfind('/');
  // "/a/b.json" splits into "/a" and "b.json". The root needs its own case because substr(0, 0)
  // would give an empty folder for "/b.json"; a bare "b.json" lies in ".".
  const std::string folderPath = slash == std::string::npos ? "."
                                 : slash == 0               ? "/"
                                                            : path_.substr(0, slash);
  const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  int raw;
  do {
    raw = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  const UniqueFd folder(raw);
  // A folder that cannot be opened leaves the store empty and is not created here; persistLocked
  // makes it at the first write.
  if (!folder.valid()) return;
  // The writers' lock: no replacement is half done while the file is judged and moved.
  lockFolderAndRemoveAbandonedCopies(folder.get(), name, kTemporaryFileSuffix);
  // Declared after `folder`, so it is destroyed first and unlocks a descriptor that is still open,
  // on every return below.
  struct Unlock {
    int folder;
    ~Unlock() { (void)::flock(folder, LOCK_UN); }
  } unlock{folder.get()};

  struct stat entry {};
  if (::fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISREG(entry.st_mode) || entry.st_uid != ::geteuid()) return;
  std::string problem;
  do {
    // The entry could change after the check above: O_NOFOLLOW makes a link fail to open, and
    // O_NONBLOCK keeps a FIFO from blocking the start.
    raw = ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  const UniqueFd file(raw);
  if (!file.valid()) {
    problem = lastErrnoMessage("open");
  } else {
    Result<std::string> text = readOpenRegularFile(file.get(), "read", kLargestPreferencesFile);
    if (!text.ok()) {
      problem = text.error();
    } else {
      Result<Json> parsed = parseJsonDocument(text.value());
      if (!parsed.ok()) {
        problem = "it does not parse as JSON";
      } else if (!parsed.value().is_object()) {
        problem = "it is not a JSON object";
      } else {
        // The only assignment of loaded data, reached only for an object, so values_ stays the
        // empty object on every other path and the key lookups below can rely on its type.
        values_ = std::move(parsed).value();
        return;
      }
    }
  }
  // Still under the folder lock, which setUnreadableFileAside expects its caller to hold.
  const Result<std::string> aside = setUnreadableFileAside(folder.get(), name, clock.wallNow());
  if (aside.ok()) {
    loadReport_ = "Preferences " + path_ + " could not be used (" + problem + "); kept it as " +
                  folderPath + "/" + aside.value() + " and started with defaults";
  } else {
    // A later write would rename a new file over the one that could not be moved, so persistLocked
    // checks this flag first.
    writesRefused_ = true;
    loadReport_ = "Preferences " + path_ + " could not be used (" + problem + ") nor set aside (" +
                  aside.error() + "); started with defaults and will not write over it";
  }
}

std::optional<Json> PreferenceStore::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  // Returns a copy, which stays usable after the lock is released and does not follow later
  // changes.
  return *it;
}

// The change and the write share one lock, so concurrent calls reach the disk in the order they
// changed memory. As the whole object is written each time, a value whose write failed is saved by
// the next write that succeeds.
std::error_code PreferenceStore::set(const std::string& key, Json value) {
  std::lock_guard lock(mutex_);
  values_[key] = std::move(value);
  return persistLocked();
}

// Writes the file even when the key was absent.
std::error_code PreferenceStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  values_.erase(key);
  return persistLocked();
}

// The caller must hold mutex_; it is not recursive, so locking it here would deadlock.
std::error_code PreferenceStore::persistLocked() const {
  if (writesRefused_) return std::make_error_code(std::errc::file_exists);
  if (std::error_code error = makeUserFolder(folder_)) return error;
  Result<std::string> text = writeJson(values_);
  // The text is complete before the file is touched, so a value that cannot be written as JSON
  // leaves the old file in place.
  if (!text.ok()) return std::make_error_code(std::errc::invalid_argument);
  const Status<FileReplaceError> replaced = replaceFileDurably(path_, text.value());
  if (!replaced) return {replaced.error().error, std::generic_category()};
  return {};
}

}  // namespace orvanel::app
