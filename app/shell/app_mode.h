// AppMode: which of its four things the process is, chosen from its own command line once,
// before anything else starts.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvanel::app::shell {

enum class AppModeKind {
  kTrash,          // move one file to the Trash and print the result
  kSnapshotUsage,  // --snapshot without its page and output path: the usage line, exit 1
  kSnapshot,       // render one page to a PNG
  kSelfTest,       // run the scripted self-test
  kApp,            // the interactive app
};

struct AppMode {
  AppModeKind kind = AppModeKind::kApp;
  std::string trashPath;
  std::string page;
  std::string output;
  std::optional<std::string> section;
  std::string selfTestFolder;
  std::optional<std::string> only;
};

inline constexpr char kSnapshotUsage[] =
    "Usage: --snapshot home|settings|notch|onboarding output.png [--section general]";

// `arguments` is the whole argument list; element 0, the program path, is never an option.
// Options are exact, case-sensitive whole arguments found anywhere in the list.
AppMode chooseAppMode(const std::vector<std::string>& arguments);

// The elements of an app-mode command line the application is given: element 0 and every
// element that is an absolute address (a scheme followed by ":").
std::vector<std::string> applicationArguments(const std::vector<std::string>& arguments);

}  // namespace orvanel::app::shell
