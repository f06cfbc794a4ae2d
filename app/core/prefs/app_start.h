// AppStart: what every mode of the app reads before it starts anything else: whether its
// stores are the test ones, the user's preferences with their notification centre, and the
// configuration built from the environment. Made once on the main thread; what it holds
// lives as long as it does.
#pragma once

#include <memory>
#include <string>

#include "app/core/log/store_safety.h"
#include "app/core/paths/config.h"
#include "app/core/prefs/app_preferences.h"
#include "base/clock.h"
#include "base/environment.h"
#include "base/result.h"
#include "base/user_folders.h"

namespace orvanel::app {

class AppStart {
 public:
  // `executable` is the resolved path of the running program, which names its bundle;
  // `clock` names a preferences file set aside (read only while opening). Fails with a
  // sentence when no preferences store may be used (a test run inside the user's data).
  // `folders` are the app's, as its main resolved them.
  static Result<std::unique_ptr<AppStart>> open(const Environment& environment, const ProgramFolders& folders,
                                                const std::string& executable, const Clock& clock);

  AppStart(const AppStart&) = delete;
  AppStart& operator=(const AppStart&) = delete;

  const StoreSafety safety;
  NotificationCenter center;
  AppPreferences preferences;
  Config config;

 private:
  AppStart(const Environment& environment, const ProgramFolders& folders, const std::string& executable,
           const std::string& defaultsPath, const Clock& clock);
};

}  // namespace orvanel::app
