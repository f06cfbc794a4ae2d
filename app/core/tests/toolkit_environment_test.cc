// The toolkits are given the home the app resolved, and no relative XDG folder.
#include "app/core/paths/toolkit_environment.h"

#include <gtest/gtest.h>

namespace orvanel::app {
namespace {

using Changes = std::map<std::string, std::optional<std::string>>;

// The answer lists changes only: a value means set the variable, nullopt means unset it, and a
// name that is not listed stays as it is.
TEST(ToolkitEnvironment, GivesTheToolkitsTheAppsHomeAndNoRelativeFolder) {
  struct Case {
    const char* name;
    Environment environment;
    Changes expected;
  };
  // A HOME that is missing, empty or relative is replaced by the resolved home, while a bad XDG
  // folder is unset and not replaced. XDG_RUNTIME_DIR is relative in the last case and yet not
  // among the expected changes, so it is left alone.
  const Case cases[] = {
      {"an absolute home and absolute folders: nothing",
       {{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/c"}},
       {}},
      {"no HOME", {}, {{"HOME", "/h"}}},
      {"an empty HOME", {{"HOME", ""}}, {{"HOME", "/h"}}},
      {"HOME is .", {{"HOME", "."}}, {{"HOME", "/h"}}},
      {"a relative HOME", {{"HOME", "home/u"}}, {{"HOME", "/h"}}},
      {"relative and empty folders are unset",
       {{"HOME", "/h"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_CONFIG_HOME", "./config"},
        {"XDG_STATE_HOME", ""},
        {"XDG_CACHE_HOME", "cache"},
        {"XDG_RUNTIME_DIR", "run"}},
       {{"XDG_DATA_HOME", std::nullopt},
        {"XDG_CONFIG_HOME", std::nullopt},
        {"XDG_STATE_HOME", std::nullopt},
        {"XDG_CACHE_HOME", std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toolkitEnvironmentChanges(c.environment, "/h"), c.expected);
  }
}

}  // namespace
}  // namespace orvanel::app
