// PreferenceStore: one user-defaults store, kept as a JSON object in a private file. One
// in-memory copy sits behind a mutex; every write is on disk before it returns.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "base/clock.h"
#include "base/environment.h"
#include "base/json.h"
#include "base/user_folders.h"

namespace orvanel::app {

inline constexpr char kBundleIdentifier[] = "org.orvanel.corvantis";

class PreferenceStore {
 public:
  // The file of the standard store: "org.orvanel.corvantis.json" in `folder`.
  static std::string standardPath(const UserFolder& folder);
  // The file of the suite `name` in `folder`, or nothing when no suite of that name can be
  // created (an empty name, one holding "/", "." or "..").
  static std::optional<std::string> suitePath(const UserFolder& folder, const std::string& name);

  // Loads the file. A missing file, or an entry that is not a regular file of this user (a
  // link, a FIFO, a folder, another user's file), reads as empty. A regular file of this
  // user that cannot be used (it cannot be read, is larger than 8 MiB, does not parse, or its
  // top level is not an object) is set aside (setUnreadableFileAside: renamed to
  // "NAME.unreadable-<UTC time>", mode 0600, the folder synced) and the store starts empty;
  // when even that fails, the store starts empty and refuses every write, so the file is
  // never overwritten. The load holds the folder's writer lock. `folder` is made whole
  // (makeUserFolder) at each write. The wall time of `clock` names a set-aside; the clock is
  // read only during the construction.
  PreferenceStore(UserFolder folder, std::string path, const Clock& clock);

  const std::string& path() const { return path_; }
  // What the load did with an unusable file, for the owner to report once; none when the
  // file loaded, was missing, or was not this user's regular file.
  const std::optional<std::string>& loadReport() const { return loadReport_; }
  // The stored value of `key`, or nothing.
  std::optional<Json> get(const std::string& key) const;
  // Stores `value` under `key` and writes the file (0600, staged, synced, renamed). The
  // value stays in memory even when the write fails; the error is returned (EEXIST for a
  // store whose unusable file could not be set aside).
  std::error_code set(const std::string& key, Json value);
  std::error_code remove(const std::string& key);

 private:
  std::error_code persistLocked() const;
  void load(const Clock& clock);

  UserFolder folder_;
  std::string path_;
  mutable std::mutex mutex_;
  Json values_ = Json::object();
  std::optional<std::string> loadReport_;
  bool writesRefused_ = false;  // an unusable file could not be set aside
};

}  // namespace orvanel::app
