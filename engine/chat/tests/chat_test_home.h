// A chat home of the test's own: HOME and ORVANEL_CHAT_HOME below a scratch folder and TZ set,
// restored when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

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

  test_support::TempDirectory scratch_{"orvanel-chat-"};
  ScopedEnvironmentValue home_{"HOME", scratch_ / "home"};
  ScopedEnvironmentValue chatHome_{"ORVANEL_CHAT_HOME", scratch_ / "chats"};
  ScopedEnvironmentValue zone_{"TZ", std::string("UTC")};
};

}  // namespace orvanel::engine
