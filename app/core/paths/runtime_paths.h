// RuntimePaths: where the app runs. The build kind follows from these locations alone: an
// app with a development repository is a development build, one without is a release.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/environment.h"
#include "base/user_folders.h"

namespace orvanel::app {

struct RuntimePaths {
  std::optional<std::string> repository;  // absent in a release build
  std::string resources;                  // bundle + "/Contents/Resources"
  std::string helpers;                    // bundle + "/Contents/Helpers"
  std::string bundle;                     // the bundle's folder, normalised
  UserFolder dataFolder;                  // the app's data folder, as its start resolved it
  std::string data;                       // dataFolder.path()

  // Never fails. "CORVANTIS_REPO" with a non-empty value names the repository (made
  // absolute from the current folder and normalised, not checked); else a bundle that lies in packages/mac/build/ of a folder R has the
  // repository R; else a bundle that is the bin/ folder of build/ or build-release/ in a
  // checkout R (one for which `isCheckout(R)` is true) has the repository R; else there is
  // none. Without `isCheckout` no folder counts as a checkout. `data` is the app's data
  // folder (ProgramFolders::data).
  static RuntimePaths make(const std::string& bundle, const Environment& environment,
                           const UserFolder& data,
                           const std::function<bool(const std::string&)>& isCheckout = {});

  bool isRelease() const { return !repository.has_value(); }
  // The repository in a development build, the data folder in a release build.
  std::string workingDirectory() const { return repository ? *repository : data; }
  // The action service's executable.
  std::string hands() const;
  // The launcher: helpers + "/orvanel" in a release build; in a development build the
  // environment's "ORVANEL_BIN" whenever that key is present, else home + "/.local/bin/orvanel"
  // when `isExecutable` says a program is there, else the launcher built beside the app
  // (bundle + "/orvanel", build/bin/orvanel for a program run from its build folder) when
  // one is there, else home + "/.local/bin/orvanel" all the same, so a failure names it.
  // Without `isExecutable` nothing counts as there.
  std::string orvanel(const Environment& environment, const std::string& home,
                      const std::function<bool(const std::string&)>& isExecutable = {}) const;
  // The development repository's ".env" values; empty in a release build, where `reader`
  // is not called. `reader` maps a path to the file's text, or nothing.
  Environment readEnvironment(
      const std::function<std::optional<std::string>(const std::string&)>& reader) const;
};

// The key/value lines of a ".env" text (later lines replace earlier ones).
Environment parseDotEnv(std::string_view text);

// The bundle of an executable, given its real path: X for X/Contents/MacOS/OrvanelCorvantis,
// else the executable's own folder.
std::string bundleOfExecutable(const std::string& realPath);

// Whether a path names a regular file the user may execute (links followed).
bool isExecutableProgram(const std::string& path);

// Whether a folder is a source checkout: it holds the "orvanel.sh" script as a regular file.
bool isSourceCheckout(const std::string& folder);

}  // namespace orvanel::app
