/*
 * Checks how a command line becomes an AppMode and which arguments applicationArguments passes on.
 * The two mode tests are tables: each row is a full argument list, program name included, which
 * goes through chooseAppMode and is compared with the expected kind and that kind's fields. The
 * first table covers precedence between modes and the handling of unknown words, the second covers
 * options left without a value. Refusal texts are compared in full, so rewording a message in
 * chooseAppMode means changing the rows here too.
 */
#include "app/shell/app_mode.h"

#include <gtest/gtest.h>

namespace orvanel::app::shell {
namespace {

// The arguments joined by spaces, to name a case.
std::string commandLine(const std::vector<std::string>& arguments) {
  // Each argument is followed by a space, the last one too; the result labels failures and is
  // never compared.
  std::string line;
  for (const std::string& argument : arguments) line += argument + " ";
  return line;
}

// The rows fix an order of precedence. A complete --snapshot beats --selftest even when it stands
// later, and --trash-file next to a complete --snapshot is refused, not ignored. An unknown word
// is reported before a missing trash path ("x --trash-file" names x), but an incomplete --snapshot
// still answers with its usage ("x --snapshot").
TEST(AppMode, ChoosesTheModeFromTheWholeCommandLine) {
  struct Case {
    std::vector<std::string> arguments;
    AppModeKind kind;
    std::string first;   // trash path, page, self-test folder or refusal
    std::string second;  // output path
    // Compared for snapshot and self-test rows, where nullopt demands that the mode's field is
    // unset; the other kinds do not look at it.
    std::optional<std::string> option;  // section or scenario filter
  };
  const Case cases[] = {
      {{"A", "--trash-file", "/tmp/x"}, AppModeKind::kTrash, "/tmp/x", "", std::nullopt},
      {{"A", "--trash-file"}, AppModeKind::kRefused, "--trash-file needs the path of the file to move to the Trash", "",
       std::nullopt},
      {{"A", "--trash-file", "a", "b"}, AppModeKind::kRefused, "--trash-file takes one path and no other argument", "",
       std::nullopt},
      {{"A", "x", "--trash-file"}, AppModeKind::kRefused, "unknown argument x", "", std::nullopt},
      {{"A", "--snapshot", "home", "o.png", "--trash-file", "p"}, AppModeKind::kRefused,
       "--trash-file takes one path and no other argument", "", std::nullopt},
      {{"A", "--snapshot"}, AppModeKind::kSnapshotUsage, "", "", std::nullopt},
      {{"A", "--snapshot", "home"}, AppModeKind::kSnapshotUsage, "", "", std::nullopt},
      {{"A", "--snapshot", "home", "out.png"}, AppModeKind::kSnapshot, "home", "out.png", std::nullopt},
      {{"A", "--section", "general", "--snapshot", "settings", "o.png"}, AppModeKind::kSnapshot, "settings", "o.png",
       "general"},
      {{"A", "--selftest", "dir", "--snapshot", "home", "out.png"}, AppModeKind::kSnapshot, "home", "out.png",
       std::nullopt},
      {{"A", "--selftest"}, AppModeKind::kRefused, "--selftest needs the folder of recorded speech", "", std::nullopt},
      {{"A", "--only", "typing", "--selftest"}, AppModeKind::kRefused, "--selftest needs the folder of recorded speech",
       "", std::nullopt},
      {{"A", "--selftest", "dir"}, AppModeKind::kSelfTest, "dir", "", std::nullopt},
      {{"A", "--only", "typing", "--selftest", "dir"}, AppModeKind::kSelfTest, "dir", "", "typing"},
      // Element 0 is the program, never an option.
      {{"--snapshot", "home"}, AppModeKind::kRefused, "unknown argument home", "", std::nullopt},
      {{"A"}, AppModeKind::kApp, "", "", std::nullopt},
      {{"A", "orvanel-corvantis://settings"}, AppModeKind::kApp, "", "", std::nullopt},
      // A bare word is no address and no mode's value: refused like an unknown option.
      {{"A", "orvanel-corvantis://settings", "plain"}, AppModeKind::kRefused, "unknown argument plain", "",
       std::nullopt},
      {{"A", "help"}, AppModeKind::kRefused, "unknown argument help", "", std::nullopt},
      {{"A", "-"}, AppModeKind::kRefused, "unknown argument -", "", std::nullopt},
      // Without its page and output path, --snapshot answers with its own usage first.
      {{"A", "x", "--snapshot"}, AppModeKind::kSnapshotUsage, "", "", std::nullopt},
      // The usage, wherever --help stands, unless it is the path of the exact trash form.
      {{"A", "--help"}, AppModeKind::kHelp, "", "", std::nullopt},
      {{"A", "-h"}, AppModeKind::kHelp, "", "", std::nullopt},
      {{"A", "--bogus", "--help"}, AppModeKind::kHelp, "", "", std::nullopt},
      {{"A", "--snapshot", "home", "out.png", "--help"}, AppModeKind::kHelp, "", "", std::nullopt},
      {{"A", "--trash-file", "--help"}, AppModeKind::kTrash, "--help", "", std::nullopt},
      // An option no mode knows is refused, first one named; the values of known options
      // are no options, whatever they look like.
      {{"A", "orvanel-corvantis://settings", "-x"}, AppModeKind::kRefused, "unknown option -x", "", std::nullopt},
      {{"A", "--verbose", "--quiet"}, AppModeKind::kRefused, "unknown option --verbose", "", std::nullopt},
      {{"A", "--SNAPSHOT", "home", "out.png"}, AppModeKind::kRefused, "unknown option --SNAPSHOT", "", std::nullopt},
      {{"A", "--selftest", "dir", "--bogus"}, AppModeKind::kRefused, "unknown option --bogus", "", std::nullopt},
      {{"A", "--snapshot", "home", "-out.png"}, AppModeKind::kSnapshot, "home", "-out.png", std::nullopt},
      {{"A", "--selftest", "-dir", "--only", "-x"}, AppModeKind::kSelfTest, "-dir", "", "-x"},
  };
  for (const Case& test : cases) {
    // All rows share the same expectations, so without this label a failure would not tell which
    // command line caused it.
    SCOPED_TRACE(commandLine(test.arguments));
    const AppMode mode = chooseAppMode(test.arguments);
    // EXPECT rather than ASSERT: a mismatch is recorded and the remaining rows still run.
    EXPECT_EQ(mode.kind, test.kind);
    // Switches on the expected kind, not the returned one, so a row with the wrong kind still has
    // its own fields compared.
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
      case AppModeKind::kRefused:
        EXPECT_EQ(mode.refusal, test.first);
        break;
      // Help, snapshot usage and the plain app have nothing further to compare, which is why their
      // rows leave the strings empty.
      default:
        break;
    }
  }
}

// Every option that takes a value refuses to go without it, whether the line ends first or
// another option stands in its place; --snapshot answers with its own usage line.
TEST(AppMode, EveryOptionThatTakesAValueRefusesItsAbsence) {
  struct Case {
    std::vector<std::string> arguments;
    AppModeKind kind;
    std::string refusal;
  };
  // A known option's name does not count as a value: "--section --snapshot home out.png" is
  // refused for the missing section, although the snapshot after it is complete. In "--snapshot
  // home --section general" the output path is what is missing, so the usage answers. An unknown
  // dashed word does count, as "--only -x" in the table above shows.
  const Case cases[] = {
      {{"A", "--section"}, AppModeKind::kRefused, "--section needs the name of a section"},
      {{"A", "--only"}, AppModeKind::kRefused, "--only needs the name of a scenario"},
      {{"A", "orvanel-corvantis://settings", "--section"}, AppModeKind::kRefused,
       "--section needs the name of a section"},
      {{"A", "--snapshot", "home", "out.png", "--section"}, AppModeKind::kRefused,
       "--section needs the name of a section"},
      {{"A", "--section", "--snapshot", "home", "out.png"}, AppModeKind::kRefused,
       "--section needs the name of a section"},
      {{"A", "--selftest", "dir", "--only"}, AppModeKind::kRefused, "--only needs the name of a scenario"},
      {{"A", "--only", "--selftest", "dir"}, AppModeKind::kRefused, "--only needs the name of a scenario"},
      {{"A", "--selftest", "--only", "typing"}, AppModeKind::kRefused,
       "--selftest needs the folder of recorded speech"},
      {{"A", "--trash-file", "--section", "x"}, AppModeKind::kRefused,
       "--trash-file needs the path of the file to move to the Trash"},
      {{"A", "--snapshot"}, AppModeKind::kSnapshotUsage, ""},
      {{"A", "--snapshot", "home"}, AppModeKind::kSnapshotUsage, ""},
      {{"A", "--snapshot", "home", "--section", "general"}, AppModeKind::kSnapshotUsage, ""},
      {{"A", "--snapshot", "--selftest", "dir"}, AppModeKind::kSnapshotUsage, ""},
      {{"A", "--section", "general", "--snapshot", "home"}, AppModeKind::kSnapshotUsage, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(commandLine(test.arguments));
    const AppMode mode = chooseAppMode(test.arguments);
    EXPECT_EQ(mode.kind, test.kind);
    // Compared for usage rows as well, so those must leave the refusal empty.
    EXPECT_EQ(mode.refusal, test.refusal);
  }
}

// The program name is kept although it is no address. After it, an argument needs a scheme before
// its colon: "1a:b" fails because a scheme starts with a letter, ":x" because the scheme is empty,
// and "file" because there is no colon. Digits, "+", "." and "-" are accepted after the first
// letter, as in "x+y.z-1:rest". Comparing vectors also fixes the order of what remains.
TEST(AppMode, TheApplicationIsGivenOnlyTheProgramAndAbsoluteAddresses) {
  EXPECT_EQ(applicationArguments({"/bin/A", "--selftest", "orvanel-corvantis://settings", "-x", "a:b", "1a:b", ":x",
                                  "file", "x+y.z-1:rest", "https://example.com/a"}),
            (std::vector<std::string>{"/bin/A", "orvanel-corvantis://settings", "a:b", "x+y.z-1:rest",
                                      "https://example.com/a"}));
}

}  // namespace
}  // namespace orvanel::app::shell
