/*
 * Starts a real page server on the loopback address and fetches its pages, then runs the skill and
 * recording helpers against paths and temporary folders that each test fills itself. The folder
 * helpers answer with plain values, so a missing or unreadable file shows up as false or zero, and
 * one of them also reports through a log callback that the tests capture. The tests share no state
 * and can run in any order.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/selftest/teaching_fixtures.h"
#include "app/selftest/test_page_server.h"
#include "base/testing/temp_directory.h"

namespace orvanel::app::selftest {
namespace {

using test_support::TempDirectory;

TEST(TestPageServer, ServesTheStartTheErrorAndTheResultPage) {
  Result<std::unique_ptr<TestPageServer>> server = TestPageServer::start();
  ASSERT_TRUE(server.ok()) << server.error();
  const std::string start = server.value()->startAddress();
  ASSERT_EQ(start, "http://127.0.0.1:" + std::to_string(server.value()->port()) + "/start");
  // Cuts the 6 characters of "/start", leaving scheme, host and port without a trailing slash. The
  // assertion above guarantees that ending.
  const std::string base = start.substr(0, start.size() - 6);
  struct Case {
    std::string path;
    std::vector<std::string> holds;
  };
  const std::vector<Case> cases = {
      {"/start", {">Continue</a>", "href=\"/oops\""}},
      {"/oops", {"Something went wrong", ">Try again</a>", "href=\"/result\""}},
      {"/result", {"AMBER"}},
      {"/other", {"Not found"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result<std::string> body = getLocalPage(base + c.path);
    // Holds for "/other" as well: an unknown path still fetches successfully, and only the text of
    // the page tells it apart.
    ASSERT_TRUE(body.ok()) << body.error();
    for (const std::string& text : c.holds)
      EXPECT_NE(body.value().find(text), std::string::npos) << text;
  }
  EXPECT_FALSE(getLocalPage("http://example.com/start").ok());
}

TEST(TestPageServer, StopsServingWhenDestroyed) {
  // Lives outside the block so the address outlasts the server, which its unique_ptr destroys at
  // the closing brace.
  std::string start;
  {
    Result<std::unique_ptr<TestPageServer>> server = TestPageServer::start();
    ASSERT_TRUE(server.ok());
    start = server.value()->startAddress();
  }
  EXPECT_FALSE(getLocalPage(start).ok());
}

TEST(TeachingFixtures, TheSkillsFolderFollowsItsVariable) {
  const UserFolder data = resolveProgramFolders(Program::kApp, {}, "/h").data;
  EXPECT_EQ(skillsDirectory({{"CORVANTIS_SKILLS_DIR", "/x/skills"}}, data), "/x/skills");
  // An empty variable counts as unset, so the path falls back to the data folder under home "/h".
  EXPECT_EQ(skillsDirectory({{"CORVANTIS_SKILLS_DIR", ""}}, data),
            "/h/.local/share/orvanel-corvantis/skills");
}

TEST(TeachingFixtures, TheNewestSkillMustHaveAHelloExample) {
  struct Case {
    const char* what;
    std::string skill;  // the newest skill's document; empty: no document
    bool expected;
  };
  const std::vector<Case> cases = {
      {"hello example", R"({"inputs":[{"name":"message","example":"Hello from orvanel"}]})", true},
      {"other example", R"({"inputs":[{"name":"message","example":"buy milk"}]})", false},
      {"an input that is no object", R"({"inputs":["x",{"example":"hello"}]})", false},
      {"no inputs", R"({"name":"x"})", false},
      {"unreadable", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory folder;
    // A kept revision (its name holds a ".") never counts.
    folder.write("newest.2026-01-01/skill.json", R"({"inputs":[{"example":"hello"}]})");
    // Made for every case, so "unreadable" means a skill folder without its document, not an empty
    // skills folder.
    ASSERT_TRUE(std::filesystem::create_directory(folder / "newest"));
    if (!c.skill.empty()) folder.write("newest/skill.json", c.skill);
    std::vector<std::string> logged;
    EXPECT_EQ(learnedSkillHasInput(folder.path(),
                                   [&logged](std::string_view line) { logged.emplace_back(line); }),
              c.expected);
    if (!c.skill.empty()) {
      EXPECT_EQ(logged, std::vector<std::string>{"selftest learned: " + c.skill});
    }
  }
  TempDirectory empty;
  EXPECT_FALSE(learnedSkillHasInput(empty.path(), [](std::string_view) {}));
  EXPECT_FALSE(learnedSkillHasInput(empty / "absent", [](std::string_view) {}));
}

TEST(TeachingFixtures, LogsOnlyTheFirst600Characters) {
  TempDirectory folder;
  const std::string example(700, 'e');
  folder.write("one/skill.json", R"({"inputs":[{"example":")" + example + "\"}]}");
  std::string logged;
  learnedSkillHasInput(folder.path(), [&logged](std::string_view line) { logged = line; });
  // The document is 727 characters long (23 before the example, 700 in it, 4 after). The limit
  // applies to the document alone, so the line has 18 + 600 = 618.
  EXPECT_EQ(logged.size(), std::string("selftest learned: ").size() + 600);
}

TEST(TeachingFixtures, CountsTheSampledFramesOfTheLastRecording) {
  TempDirectory folder;
  EXPECT_EQ(sampledFrames(folder.path()), 0u);
  folder.write("2026-01-01-A/events.jsonl", "{\"source\":\"sample\"}\n");
  folder.write("2026-01-02-B/events.jsonl",
               "{\"kind\":\"frame\",\"source\":\"sample\"}\n{\"source\":\"video\"}\n{\"source\":"
               "\"sample\"}");
  // Only the later folder counts: two of its three lines come from "sample", the last without a
  // newline. Adding the earlier folder would give 3.
  EXPECT_EQ(sampledFrames(folder.path()), 2u);
  folder.write("2026-01-03-C/other.txt", "");
  EXPECT_EQ(sampledFrames(folder.path()), 0u) << "the last recording has no log";
}

}  // namespace
}  // namespace orvanel::app::selftest
