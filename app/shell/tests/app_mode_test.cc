#include "app/shell/app_mode.h"

#include <gtest/gtest.h>

namespace orvanel::app::shell {
namespace {

TEST(AppMode, ChoosesTheModeFromTheWholeCommandLine) {
  struct Case {
    std::vector<std::string> arguments;
    AppModeKind kind;
    std::string first;   // trash path, page, self-test folder or unknown option
    std::string second;  // output path
    std::optional<std::string> option;  // section or scenario filter
  };
  const Case cases[] = {
      {{"A", "--trash-file", "/tmp/x"}, AppModeKind::kTrash, "/tmp/x", "", std::nullopt},
      {{"A", "--trash-file"}, AppModeKind::kApp, "", "", std::nullopt},
      {{"A", "--trash-file", "a", "b"}, AppModeKind::kApp, "", "", std::nullopt},
      {{"A", "x", "--trash-file"}, AppModeKind::kApp, "", "", std::nullopt},
      {{"A", "--snapshot"}, AppModeKind::kSnapshotUsage, "", "", std::nullopt},
      {{"A", "--snapshot", "home"}, AppModeKind::kSnapshotUsage, "", "", std::nullopt},
      {{"A", "--snapshot", "home", "out.png"}, AppModeKind::kSnapshot, "home", "out.png", std::nullopt},
      {{"A", "--snapshot", "home", "out.png", "--section"}, AppModeKind::kSnapshot, "home", "out.png", std::nullopt},
      {{"A", "--section", "general", "--snapshot", "settings", "o.png"}, AppModeKind::kSnapshot, "settings", "o.png",
       "general"},
      {{"A", "--selftest", "dir", "--snapshot", "home", "out.png"}, AppModeKind::kSnapshot, "home", "out.png",
       std::nullopt},
      {{"A", "--selftest"}, AppModeKind::kApp, "", "", std::nullopt},
      {{"A", "--selftest", "dir"}, AppModeKind::kSelfTest, "dir", "", std::nullopt},
      {{"A", "--selftest", "dir", "--only"}, AppModeKind::kSelfTest, "dir", "", std::nullopt},
      {{"A", "--only", "typing", "--selftest", "dir"}, AppModeKind::kSelfTest, "dir", "", "typing"},
      {{"--snapshot", "home"}, AppModeKind::kApp, "", "", std::nullopt},
      {{"A"}, AppModeKind::kApp, "", "", std::nullopt},
      {{"A", "orvanel-corvantis://settings", "plain"}, AppModeKind::kApp, "", "", std::nullopt},
      {{"A", "-"}, AppModeKind::kApp, "", "", std::nullopt},
      // The usage, wherever --help stands, unless it is the path of the exact trash form.
      {{"A", "--help"}, AppModeKind::kHelp, "", "", std::nullopt},
      {{"A", "-h"}, AppModeKind::kHelp, "", "", std::nullopt},
      {{"A", "--bogus", "--help"}, AppModeKind::kHelp, "", "", std::nullopt},
      {{"A", "--snapshot", "home", "out.png", "--help"}, AppModeKind::kHelp, "", "", std::nullopt},
      {{"A", "--trash-file", "--help"}, AppModeKind::kTrash, "--help", "", std::nullopt},
      // An option no mode knows is refused, first one named; the values of known options
      // are no options, whatever they look like.
      {{"A", "orvanel-corvantis://settings", "-x"}, AppModeKind::kUnknownOption, "-x", "", std::nullopt},
      {{"A", "--verbose", "--quiet"}, AppModeKind::kUnknownOption, "--verbose", "", std::nullopt},
      {{"A", "--SNAPSHOT", "home", "out.png"}, AppModeKind::kUnknownOption, "--SNAPSHOT", "", std::nullopt},
      {{"A", "--selftest", "dir", "--bogus"}, AppModeKind::kUnknownOption, "--bogus", "", std::nullopt},
      {{"A", "--snapshot", "home", "-out.png"}, AppModeKind::kSnapshot, "home", "-out.png", std::nullopt},
      {{"A", "--selftest", "-dir", "--only", "-x"}, AppModeKind::kSelfTest, "-dir", "", "-x"},
  };
  for (const Case& test : cases) {
    std::string line;
    for (const std::string& argument : test.arguments) line += argument + " ";
    SCOPED_TRACE(line);
    const AppMode mode = chooseAppMode(test.arguments);
    EXPECT_EQ(mode.kind, test.kind);
    switch (test.kind) {
      case AppModeKind::kTrash:
        EXPECT_EQ(mode.trashPath, test.first);
        break;
      case AppModeKind::kSnapshot:
        EXPECT_EQ(mode.page, test.first);
        EXPECT_EQ(mode.output, test.second);
        EXPECT_EQ(mode.section, test.option);
        break;
      case AppModeKind::kSelfTest:
        EXPECT_EQ(mode.selfTestFolder, test.first);
        EXPECT_EQ(mode.only, test.option);
        break;
      case AppModeKind::kUnknownOption:
        EXPECT_EQ(mode.unknownOption, test.first);
        break;
      default:
        break;
    }
  }
}

TEST(AppMode, TheApplicationIsGivenOnlyTheProgramAndAbsoluteAddresses) {
  EXPECT_EQ(applicationArguments({"/bin/A", "--selftest", "orvanel-corvantis://settings", "-x", "a:b", "1a:b", ":x",
                                  "file", "x+y.z-1:rest", "https://example.com/a"}),
            (std::vector<std::string>{"/bin/A", "orvanel-corvantis://settings", "a:b", "x+y.z-1:rest",
                                      "https://example.com/a"}));
}

}  // namespace
}  // namespace orvanel::app::shell
