#include "engine/core/executable_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/testing/temp_directory.h"

namespace orvanel::engine {
namespace {

namespace fs = std::filesystem;

TEST(ExecutableLookup, LegacyToolRootsAreForbidden) {
  struct Case {
    const char* path;
    bool forbidden;
  };
  const Case cases[] = {
      {"/usr/bin/jq", false},
      {"/home/u/.cargo/bin/jq", true},
      {"/home/u/.CARGO/bin/jq", true},
      {"/home/u/.local/bin/jq", true},
      {"/home/u/.config/bin/jq", false},
      {"/home/u/./bin/jq", false},
      {"/home/u/.cargo/../bin/jq", false},
      {"/home/u/bin/../.nvm/jq", true},
      {"/x/.volta", true},
      {"/x/.volta2/jq", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(isForbiddenLegacyExecutablePath(c.path), c.forbidden);
  }
}

class ExecutableFolders : public ::testing::Test {
 protected:
  std::string program(const std::string& relative, mode_t mode = 0755) {
    const std::string path = root_ + "/" + relative;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), mode);
    return path;
  }
  test_support::TempDirectory folder_{"orvanel-lookup-", "/tmp"};
  std::string root_ = folder_.path();
};

TEST_F(ExecutableFolders, FindsTheFirstUsableCandidateUnderItsResolvedPath) {
  const std::string first = program("a/tool");
  const std::string second = program("b/tool");
  program("plain/data", 0644);
  const std::string hidden = program(".cargo/bin/tool");
  fs::create_directories(root_ + "/links");
  fs::create_symlink(hidden, root_ + "/links/tool");
  fs::create_symlink(second, root_ + "/links/good");
  fs::create_directories(root_ + "/.local/bin");
  fs::create_symlink(first, root_ + "/.local/bin/tool");
  struct Case {
    const char* name;
    std::vector<std::string> candidates;
    std::string path;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"absolute candidate wins without PATH", {first, "tool"}, "", first},
      {"first PATH folder wins", {"tool"}, root_ + "/a:" + root_ + "/b", first},
      {"empty and relative entries ignored", {"tool"}, "::relative:" + root_ + "/b", second},
      {"climbing candidate comes back standardised", {root_ + "/a/../b/tool"}, "", second},
      {"link into a tool root refused", {"tool"}, root_ + "/links", std::nullopt},
      {"link to an allowed program reported by its target", {"good"}, root_ + "/links", second},
      {"folder inside a tool root skipped", {"tool"}, root_ + "/.local/bin:" + root_ + "/b", second},
      {"not executable", {"data"}, root_ + "/plain", std::nullopt},
      {"candidate holding a NUL", {std::string(first + '\0')}, "", std::nullopt},
      {"nothing found", {"missing", root_ + "/missing"}, root_ + "/a", std::nullopt},
      {"folder is no program", {root_ + "/a"}, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(executablePath(c.candidates, {{"PATH", c.path}}), c.found);
  }
}

}  // namespace
}  // namespace orvanel::engine
