// Typed reads that fall back to the defaults whenever the stored value has another type.
#include "app/core/prefs/app_preferences.h"

namespace orvanel::app {

// Outside test mode the environment is never consulted. In test mode a missing variable, a wrong
// prefix and a name that suitePath rejects all give the same error: "orvanel-tests-a/b" passes the
// prefix check but is still refused for its slash.
Result<std::string> chooseDefaultsPath(const Environment& environment, const UserFolder& folder, bool testing) {
  if (!testing) return PreferenceStore::standardPath(folder);
  const auto suite = lookup(environment, "CORVANTIS_DEFAULTS_SUITE");
  // rfind with position 0 can match only at the start, so "my-orvanel-tests-1" is refused.
  if (!suite || suite->rfind("orvanel-tests-", 0) != 0) return Error{kTemporaryDefaultsRefusal};
  auto path = PreferenceStore::suitePath(folder, *suite);
  if (!path) return Error{kTemporaryDefaultsRefusal};
  return *path;
}

AppPreferences::AppPreferences(std::shared_ptr<PreferenceStore> defaults, NotificationCenter& center, bool testing)
    : defaults_(std::move(defaults)), center_(center), testing_(testing) {}

Status<> AppPreferences::setDefaults(std::shared_ptr<PreferenceStore> store) {
  if (testing_) {
    // The standard store's file sits beside every suite; compare by name.
    const std::string& path = store->path();
    const std::string standard = std::string("/") + kBundleIdentifier + ".json";
    // The leading slash makes this a match on the whole file name:
    // "/tmp/x/org.orvanel.corvantis.json" is refused in any folder,
    // "/tmp/x/my-org.orvanel.corvantis.json" is not. The size check comes first because the
    // unsigned subtraction would wrap for a shorter path.
    if (path.size() >= standard.size() && path.compare(path.size() - standard.size(), standard.size(), standard) == 0) {
      return Error{kTemporaryDefaultsRefusal};
    }
  }
  // Nothing is copied from the old store and no notification is posted. A reference taken earlier
  // from defaults() stays valid only while another owner keeps that store.
  defaults_ = std::move(store);
  return {};
}

// Nothing means "absent or unusable", which is distinct from a stored false, so each caller
// supplies its own default through value_or.
std::optional<bool> AppPreferences::boolean(const std::string& key) const {
  const std::optional<Json> value = defaults_->get(key);
  if (!value) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number_integer() || value->is_number_unsigned()) {
    const auto number = value->get<long long>();
    // With a stored 2, historyEnabled() falls back to true while fixtureChatsRemoved() falls back
    // to false.
    if (number == 0 || number == 1) return number == 1;
    return std::nullopt;
  }
  // A number stored as 1.0 counts as true; 0.5 falls through to nothing.
  if (value->is_number_float()) {
    const double number = value->get<double>();
    if (number == 0.0 || number == 1.0) return number == 1.0;
  }
  return std::nullopt;
}

std::optional<std::string> AppPreferences::text(const std::string& key) const {
  const std::optional<Json> value = defaults_->get(key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

bool AppPreferences::historyEnabled() const { return boolean("historyEnabled").value_or(true); }
// The write error is dropped here and in the other setters; the store keeps the new value in
// memory, so later reads still return it.
void AppPreferences::setHistoryEnabled(bool enabled) { (void)defaults_->set("historyEnabled", enabled); }

std::map<std::string, std::string> AppPreferences::historyExcludedApps() const {
  const std::optional<Json> value = defaults_->get("historyExcludedApps");
  if (!value || !value->is_object()) return {};
  std::map<std::string, std::string> apps;
  for (const auto& [key, name] : value->items()) {
    // One bad value discards the entries already collected: {"a": "A", "b": 3} reads as empty, so
    // captures("a") is then true.
    if (!name.is_string()) return {};
    apps.emplace(key, name.get<std::string>());
  }
  return apps;
}

// Replaces the whole dictionary, so a caller adding one application must pass the existing entries
// too.
void AppPreferences::setHistoryExcludedApps(const std::map<std::string, std::string>& apps) {
  Json object = Json::object();
  for (const auto& [key, name] : apps) object[key] = name;
  (void)defaults_->set("historyExcludedApps", std::move(object));
  // Posted after the store has changed and released its lock, so an observer that calls
  // historyExcludedApps() or captures() sees the new map. It is posted even when the write failed.
  center_.post(kHistoryExclusionsChanged);
}

bool AppPreferences::shareScreen() const { return boolean("shareScreenWhenSpeaking").value_or(true); }
void AppPreferences::setShareScreen(bool share) { (void)defaults_->set("shareScreenWhenSpeaking", share); }

// Kept apart from voice() so that the configuration can tell "nothing stored" from a stored
// "marin".
std::optional<std::string> AppPreferences::storedVoice() const { return text("CORVANTIS_REALTIME_VOICE"); }
std::string AppPreferences::voice() const { return storedVoice().value_or("marin"); }
void AppPreferences::setVoice(const std::string& voice) { (void)defaults_->set("CORVANTIS_REALTIME_VOICE", voice); }

std::string AppPreferences::userName() const { return text("userName").value_or(""); }
void AppPreferences::setUserName(const std::string& name) { (void)defaults_->set("userName", name); }

bool AppPreferences::fixtureChatsRemoved() const { return boolean("fixtureChatsRemovedV1").value_or(false); }
void AppPreferences::setFixtureChatsRemoved(bool removed) { (void)defaults_->set("fixtureChatsRemovedV1", removed); }

// Looks at the exclusions alone, not at historyEnabled(). The map is read afresh at each call, so
// a change applies from the next call; identifiers must match exactly, including case.
bool AppPreferences::captures(const std::optional<std::string>& bundleIdentifier) const {
  if (!bundleIdentifier) return true;
  return historyExcludedApps().count(*bundleIdentifier) == 0;
}

}  // namespace orvanel::app
