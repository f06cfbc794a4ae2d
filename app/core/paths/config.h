// Config: the app's build kind, folders, executables, child environment and configuration
// values, built once per process from injected inputs and then only read, except that the
// development ".env" file may be read again before a conversation exists.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/core/paths/info_plist.h"
#include "app/core/paths/runtime_paths.h"
#include "base/environment.h"
#include "base/user_folders.h"

namespace orvanel::app {

struct ConfigInputs {
  std::string bundle;       // the app bundle's folder
  Environment environment;  // the process environment
  ProgramFolders folders;   // the app's, as its start resolved them: the home, the data folder
  pid_t pid = 0;            // the app's process id, for the engine service's socket
  // Reads the bundle's Info.plist (given its path); the file reader by default.
  std::function<InfoPlist(const std::string&)> readInfoPlist;
  // Reads the development ".env" file (given its path); the bounded UTF-8 reader by default.
  std::function<std::optional<std::string>(const std::string&)> readDotEnv;
  // Whether a folder is a source checkout; isSourceCheckout by default.
  std::function<bool(const std::string&)> isCheckout;
  // Whether a program may be run from a path; isExecutableProgram by default.
  std::function<bool(const std::string&)> isExecutable;
  // The voice stored in the user's preferences, when one is stored (even an empty one).
  std::function<std::optional<std::string>()> storedVoice;
};

class Config {
 public:
  // Reads the Info.plist and, in a development build, the ".env" file once. Never fails.
  static Config build(ConfigInputs inputs);

  const RuntimePaths& paths() const { return paths_; }
  bool isRelease() const { return paths_.isRelease(); }
  // The working folder: the repository in a development build, else the data folder.
  std::string repo() const { return paths_.workingDirectory(); }
  const Environment& env() const { return dotEnv_; }
  // Reads the development ".env" file again (a release build has none), so that a key the
  // user added after the start counts from now on. Loop thread only, and only while no
  // other thread reads this value (no conversation exists yet).
  void rereadDotEnv();
  // The bundle's Info.plist values as read at build time.
  const InfoPlist& infoPlist() const { return infoPlist_; }
  const std::string& home() const { return home_; }

  // A non-empty configuration value, or nothing. A release build refuses the speech keys
  // and reads only its Info.plist; a development build reads its environment, and the
  // ".env" file for keys absent from the environment.
  std::optional<std::string> value(const std::string& key) const;

  // The launcher: in a development build "ORVANEL_BIN" from value() when set, else
  // RuntimePaths::orvanel (the installed launcher, else the one built beside the app).
  std::string orvanelExecutable() const;
  // data folder + "/s-<pid>.sock"
  std::string helperSocket() const;
  // Empty in a development build; "--socket", helperSocket() in a release build.
  std::vector<std::string> helperArguments() const;
  // The environment of every child the app starts.
  Environment processEnvironment() const;
  std::string handsExecutable() const { return paths_.hands(); }
  std::string handsSetupMessage() const;

  bool azureRealtime() const;
  std::optional<std::string> openAIKey() const;
  std::string model() const;
  std::string realtimeURL() const;
  std::string voice() const;

 private:
  Config() = default;

  RuntimePaths paths_;
  Environment environment_;
  Environment dotEnv_;
  InfoPlist infoPlist_;
  std::string home_;
  pid_t pid_ = 0;
  std::function<std::optional<std::string>()> storedVoice_;
  std::function<std::optional<std::string>(const std::string&)> readDotEnv_;
  std::function<bool(const std::string&)> isExecutable_;
};

// The default ".env" reader: the file's text when it is at most 1 MiB of valid UTF-8.
std::optional<std::string> readDotEnvFile(const std::string& path);

// Creates the working folder before a child is started in it. In a release build this is
// the data folder, made owner-only (0700, owned by the user, never through a link); in a
// development build the repository with missing parents and default attributes.
std::error_code prepareWorkingDirectory(const Config& config);

}  // namespace orvanel::app
