// Videos are archived only into a real skill folder of the user inside the skills folder.
#include "app/teach/teach_archive_guard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/testing/temp_directory.h"

namespace orvanel::app {
namespace {

// The decision is made on the resolved path, not on the text of the given one, and the resolved
// path is what is returned. The skills folder itself doesn't count as being inside.
TEST(TeachArchiveGuard, OnlyAnOwnFolderStrictlyInsideTheSkillsFolderIsUsed) {
  test_support::TempDirectory scratch;
  const std::string skills = scratch.path() + "/skills";
  std::filesystem::create_directories(skills + "/send-the-report");
  std::filesystem::create_directories(scratch.path() + "/elsewhere");
  // By its text this path lies inside the skills folder, but it leads outside. The next link is
  // the reverse: it lies outside, leads to a real skill folder and is accepted.
  std::filesystem::create_directory_symlink(scratch.path() + "/elsewhere", skills + "/escape");
  std::filesystem::create_directory_symlink(skills + "/send-the-report", scratch.path() + "/via-link");
  std::ofstream(skills + "/file") << "x";
  std::filesystem::create_directories(skills + "/theirs");
  // Giving a folder to another user normally needs root, so the ownership case runs only then and
  // is left out in other runs.
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    ASSERT_EQ(::chown((skills + "/theirs").c_str(), 65534, 65534), 0);
  }

  struct Case {
    const char* name;
    std::string folder;
    std::optional<std::string> used;
  };
  // For the climbing case, the first ".." leads back to the skills folder and the second to its
  // parent, which is outside. The recording's folder is never created, so it is missing as well as
  // outside.
  const std::vector<Case> cases = {
      {"a skill folder", skills + "/send-the-report", skills + "/send-the-report"},
      {"reached through a link from outside", scratch.path() + "/via-link",
       skills + "/send-the-report"},
      {"the skills folder itself", skills, std::nullopt},
      {"a link inside that leads outside", skills + "/escape", std::nullopt},
      {"outside", scratch.path() + "/elsewhere", std::nullopt},
      {"a recording's own folder", scratch.path() + "/teach/F/skill", std::nullopt},
      {"a file", skills + "/file", std::nullopt},
      {"climbing out", skills + "/send-the-report/../..", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(teachArchiveFolder(c.folder, skills), c.used);
  }
  if (asRoot) {
    EXPECT_EQ(teachArchiveFolder(skills + "/theirs", skills), std::nullopt)
        << "a folder of another user";
  }
  // This only builds the text, so the path need not exist. The refused folder is quoted as it was
  // given.
  EXPECT_EQ(teachArchiveSkippedTrace("/x/F/skill"),
            "teach archive skipped: not inside the skills folder: /x/F/skill");
}

}  // namespace
}  // namespace orvanel::app
