// PreferenceStore: one user-defaults store, kept as a JSON object in a private file. One
// in-memory copy sits behind a mutex; every write is on disk before it returns.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "base/json.h"

namespace orvanel::app {

inline constexpr char kBundleIdentifier[] = "org.orvanel.corvantis";

class PreferenceStore {
 public:
  // The file of the standard store: home + "/Library/Preferences/org.orvanel.corvantis.json".
  static std::string standardPath(const std::string& home);
  // The file of the suite `name`, or nothing when no suite of that name can be created
  // (an empty name, one holding "/", "." or "..").
  static std::optional<std::string> suitePath(const std::string& home, const std::string& name);

  // Loads the file; a missing, unreadable (over 8 MiB included) or unparsable file, or one
  // whose top level is not an object, reads as empty. `home` is where the folder
  // "Library/Preferences" is created (0700) at the first write.
  PreferenceStore(std::string home, std::string path);

  const std::string& path() const { return path_; }
  // The stored value of `key`, or nothing.
  std::optional<Json> get(const std::string& key) const;
  // Stores `value` under `key` and writes the file (0600, staged, synced, renamed). The
  // value stays in memory even when the write fails; the error is returned.
  std::error_code set(const std::string& key, Json value);
  std::error_code remove(const std::string& key);

 private:
  std::error_code persistLocked() const;

  std::string home_;
  std::string path_;
  mutable std::mutex mutex_;
  Json values_ = Json::object();
};

}  // namespace orvanel::app
