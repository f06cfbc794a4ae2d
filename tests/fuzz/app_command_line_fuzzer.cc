// Fuzzes what the app reads from other programs before anything starts: its command line
// (one argument per input line, the first being the program path) through the mode choice
// and the address filter, and every argument as an address handed to the app.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/shell/app_mode.h"
#include "app/shell/shell_address.h"
#include "tests/fuzz/fuzz_support.h"

// Splits the input into one argument list and holds three results against it: the chosen mode, the
// filtered arguments and the settings test. Each mode's check runs one way, from the answer back
// to the words that must justify it, so a word that leads to another mode is no failure. A broken
// check aborts the process.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel::app::shell;
  // Empty pieces are kept, so "a\n" gives "a" and "", and empty input still gives one empty
  // program path.
  const std::vector<std::string> arguments = orvanel::fuzz::split(orvanel::fuzz::text(data, size), '\n');
  // The search skips the program path, so a program named "--help" does not count as asking for
  // help.
  const auto given = [&arguments](const std::string& value) {
    return std::find(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(), value) != arguments.end();
  };

  const AppMode mode = chooseAppMode(arguments);
  switch (mode.kind) {
    case AppModeKind::kTrash:
      // The size is tested first, so index 2 is read only when it exists.
      orvanel::fuzz::require(arguments.size() == 3 && mode.trashPath == arguments[2], "a trash path not given");
      break;
    case AppModeKind::kSnapshot:
      orvanel::fuzz::require(given(mode.page) && given(mode.output), "a snapshot argument not given");
      orvanel::fuzz::require(!mode.section || given(*mode.section), "a section not given");
      break;
    case AppModeKind::kSelfTest:
      orvanel::fuzz::require(given(mode.selfTestFolder), "a self-test folder not given");
      orvanel::fuzz::require(!given("--snapshot"), "a self-test despite --snapshot");
      break;
    case AppModeKind::kSnapshotUsage:
      orvanel::fuzz::require(given("--snapshot"), "a snapshot usage without --snapshot");
      break;
    case AppModeKind::kHelp:
      orvanel::fuzz::require(given("--help") || given("-h"), "a usage not asked for");
      break;
    case AppModeKind::kRefused:
      orvanel::fuzz::require(!mode.refusal.empty(), "a refusal that does not say why");
      break;
    case AppModeKind::kApp:
      break;
  }

  const std::vector<std::string> kept = applicationArguments(arguments);
  orvanel::fuzz::require(kept.size() <= arguments.size(), "the application got more arguments");
  orvanel::fuzz::require(arguments.empty() || kept.front() == arguments.front(), "the program path was dropped");
  // Starts at 1 because the program path needs no colon.
  for (std::size_t index = 1; index < kept.size(); ++index) {
    orvanel::fuzz::require(kept[index].find(':') != std::string::npos, "a kept argument is no address");
  }

  for (const std::string& argument : arguments) {
    if (isSettingsAddress(argument)) {
      // Searching back from position 0 matches only a prefix, not the scheme further inside.
      orvanel::fuzz::require(argument.rfind("orvanel-corvantis://", 0) == 0, "settings under another scheme");
    }
  }
  return 0;
}
