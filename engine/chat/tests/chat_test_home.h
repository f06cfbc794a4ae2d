// A chat home of the test's own: an environment whose HOME, XDG folders and
// ORVANEL_CHAT_HOME lie below a scratch folder, and the process's TZ set, restored when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

#include "base/clock.h"
#include "base/environment.h"
#include "base/user_folders.h"
#include "base/testing/temp_directory.h"

namespace orvanel::engine {

class ScopedEnvironmentValue {
 public:
  ScopedEnvironmentValue(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
    ::tzset();
  }
  ~ScopedEnvironmentValue() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
    ::tzset();
  }
  ScopedEnvironmentValue(const ScopedEnvironmentValue&) = delete;
  ScopedEnvironmentValue& operator=(const ScopedEnvironmentValue&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class ChatHomeTest : public ::testing::Test {
 protected:
  std::string chats() const { return scratch_ / "chats"; }
  // The engine's folders as a run started with the test's environment now resolves them.
  ProgramFolders folders() const { return resolveProgramFolders(Program::kEngine, environment_); }

  test_support::TempDirectory scratch_{"orvanel-chat-"};
  // The process's own (for PATH, which unzip needs) with the scratch homes.
  Environment environment_ = withScratchHomes(currentEnvironment());
  ScopedEnvironmentValue zone_{"TZ", std::string("UTC")};
  // The machine's clock: what these tests read does not depend on the day they run.
  SystemClock clock_;

 private:
  Environment withScratchHomes(Environment environment) const {
    environment["HOME"] = scratch_ / "home";
    environment["XDG_DATA_HOME"] = scratch_ / "home/.local/share";
    environment["XDG_STATE_HOME"] = scratch_ / "home/.local/state";
    environment["XDG_CONFIG_HOME"] = scratch_ / "home/.config";
    environment["XDG_CACHE_HOME"] = scratch_ / "home/.cache";
    environment["XDG_RUNTIME_DIR"] = scratch_ / "home/.run";
    environment["ORVANEL_CHAT_HOME"] = scratch_ / "chats";
    return environment;
  }
};

}  // namespace orvanel::engine
