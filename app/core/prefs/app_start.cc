// The app's start: the store safety, the preferences and the configuration, in that order,
// since each reads the one before.
#include "app/core/prefs/app_start.h"

#include <unistd.h>

#include "app/core/paths/runtime_paths.h"

namespace orvanel::app {
namespace {

Config buildConfig(const Environment& environment, const std::string& home, const std::string& executable,
                   const AppPreferences& preferences) {
  ConfigInputs inputs;
  inputs.bundle = bundleOfExecutable(executable);
  inputs.environment = environment;
  inputs.home = home;
  inputs.pid = ::getpid();
  // Captures by reference, so the preferences must outlive any use of this function. AppStart
  // declares them before its configuration, which is therefore destroyed first.
  inputs.storedVoice = [&preferences] { return preferences.storedVoice(); };
  return Config::build(std::move(inputs));
}

}  // namespace

Result<std::unique_ptr<AppStart>> AppStart::open(const Environment& environment, const ProgramFolders& folders,
                                                 const std::string& executable, const Clock& clock) {
  // A local copy, needed to choose the path before the object exists; the constructor builds the
  // lasting one from the same arguments.
  const StoreSafety safety(environment, folders.home);
  Result<std::string> defaultsPath = chooseDefaultsPath(environment, folders.preferences, safety.testing());
  // Returning here means no PreferenceStore has been constructed, so no preferences file was
  // loaded or set aside.
  if (!defaultsPath.ok()) return Error{defaultsPath.error()};
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<AppStart>(new AppStart(environment, folders, executable, defaultsPath.value(), clock));
}

// Members are initialised in the order the class declares them: safety, center, preferences,
// config. Each initialiser uses earlier members, so reordering the fields would read unconstructed
// ones.
AppStart::AppStart(const Environment& environment, const ProgramFolders& folders, const std::string& executable,
                   const std::string& defaultsPath, const Clock& clock)
    : safety(environment, folders.home),
      preferences(std::make_shared<PreferenceStore>(folders.preferences, defaultsPath, clock), center,
                  safety.testing()),
      config(buildConfig(environment, folders.home, executable, preferences)) {}

}  // namespace orvanel::app
