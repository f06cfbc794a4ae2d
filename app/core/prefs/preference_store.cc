// The file is replaced whole at each write: a staged copy is written and synced, then
// renamed over the old one, and the folder is synced.
#include "app/core/prefs/preference_store.h"

#include "app/core/files/bounded_file.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/private_directory.h"
#include "base/private_file.h"

namespace orvanel::app {
namespace {

constexpr char kPreferencesBelowHome[] = "Library/Preferences";

}  // namespace

std::string PreferenceStore::standardPath(const std::string& home) {
  return lexicallyNormalPath(home + "/" + kPreferencesBelowHome) + "/" + kBundleIdentifier + ".json";
}

std::optional<std::string> PreferenceStore::suitePath(const std::string& home, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
  return lexicallyNormalPath(home + "/" + kPreferencesBelowHome) + "/" + name + ".json";
}

PreferenceStore::PreferenceStore(std::string home, std::string path) : home_(std::move(home)), path_(std::move(path)) {
  if (auto text = readBoundedFile(path_, 8 * kMiB)) {
    Result<Json> parsed = parseJsonDocument(*text);
    if (parsed.ok() && parsed.value().is_object()) values_ = std::move(parsed).value();
  }
}

std::optional<Json> PreferenceStore::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

std::error_code PreferenceStore::set(const std::string& key, Json value) {
  std::lock_guard lock(mutex_);
  values_[key] = std::move(value);
  return persistLocked();
}

std::error_code PreferenceStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  values_.erase(key);
  return persistLocked();
}

std::error_code PreferenceStore::persistLocked() const {
  if (std::error_code error = ensureOwnerOnlyDirectoryBelow(home_, kPreferencesBelowHome)) return error;
  Result<std::string> text = writeJson(values_);
  if (!text.ok()) return std::make_error_code(std::errc::invalid_argument);
  const Status<FileReplaceError> replaced = replaceFileDurably(path_, text.value());
  if (!replaced) return {replaced.error().error, std::generic_category()};
  return {};
}

}  // namespace orvanel::app
