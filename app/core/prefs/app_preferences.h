// AppPreferences: the app's typed user settings over one PreferenceStore, and the names of
// the notifications that announce history changes.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/core/prefs/notification_center.h"
#include "app/core/prefs/preference_store.h"
#include "base/environment.h"
#include "base/result.h"

namespace orvanel::app {

inline constexpr char kHistoryExclusionsChanged[] = "Orvanel.historyExclusionsChanged";
inline constexpr char kHistoryStatusChanged[] = "Orvanel.historyStatusChanged";
inline constexpr char kTemporaryDefaultsRefusal[] = "tests must use temporary AppPreferences.defaults";

// The file of the store the app uses: the standard store outside test mode; in test mode
// the suite named by "CORVANTIS_DEFAULTS_SUITE", which must begin with "orvanel-tests-" and
// be creatable. Both lie in `folder`, the app's preferences folder (ProgramFolders of
// base/user_folders.h). Fails with kTemporaryDefaultsRefusal otherwise.
Result<std::string> chooseDefaultsPath(const Environment& environment, const UserFolder& folder, bool testing);

class AppPreferences {
 public:
  // Neither argument may be null; `center` must outlive this object.
  AppPreferences(std::shared_ptr<PreferenceStore> defaults, NotificationCenter& center, bool testing);

  PreferenceStore& defaults() const { return *defaults_; }
  // Replaces the store. In test mode the standard store is refused with
  // kTemporaryDefaultsRefusal and the current store is kept.
  Status<> setDefaults(std::shared_ptr<PreferenceStore> store);

  // A Boolean counts only when stored as true/false or the number 0 or 1; default true.
  bool historyEnabled() const;
  void setHistoryEnabled(bool enabled);
  // Bundle identifier to application name; a dictionary with any non-text value reads as
  // empty.
  std::map<std::string, std::string> historyExcludedApps() const;
  // Stores the dictionary, then posts kHistoryExclusionsChanged (every time).
  void setHistoryExcludedApps(const std::map<std::string, std::string>& apps);
  bool shareScreen() const;
  void setShareScreen(bool share);
  // The stored voice, even an empty one, else "marin".
  std::string voice() const;
  std::optional<std::string> storedVoice() const;
  void setVoice(const std::string& voice);
  std::string userName() const;
  void setUserName(const std::string& name);
  // Whether the chat store's one-time removal of old test-fixture threads has run;
  // missing reads as false.
  bool fixtureChatsRemoved() const;
  void setFixtureChatsRemoved(bool removed);

  // Whether the history and the screen context may capture the application: always for
  // one without a bundle identifier, else unless its identifier is excluded.
  bool captures(const std::optional<std::string>& bundleIdentifier) const;

 private:
  std::optional<bool> boolean(const std::string& key) const;
  std::optional<std::string> text(const std::string& key) const;

  std::shared_ptr<PreferenceStore> defaults_;
  NotificationCenter& center_;
  bool testing_;
};

}  // namespace orvanel::app
