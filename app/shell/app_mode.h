// AppMode: which of its four things the process is, chosen from its own command line once,
// before anything else starts.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvanel::app::shell {

enum class AppModeKind {
  kTrash,          // move one file to the Trash and print the result
  kSnapshotUsage,  // --snapshot without its page and output path: the usage line, exit 2
  kSnapshot,       // render one page to a PNG
  kSelfTest,       // run the scripted self-test
  kApp,            // the interactive app
  kHelp,           // --help: the usage on standard output, exit 0
  kRefused,        // a command line the app does not take: `refusal`, the usage on standard error, exit 2
};

struct AppMode {
  AppModeKind kind = AppModeKind::kApp;
  std::string trashPath;
  std::string page;
  std::string output;
  std::optional<std::string> section;
  std::string selfTestFolder;
  std::optional<std::string> only;
  std::string refusal;  // for kRefused: what is wrong, e.g. "unknown option --verbose"
};

inline constexpr char kSnapshotUsage[] =
    "Usage: --snapshot home|home:skills|settings|notch|onboarding output.png [--section general]";

// The app's command-line modes, as --help prints them.
inline constexpr char kAppUsage[] =
    "Usage: OrvanelCorvantis [ADDRESS...]\n"
    "         the desktop app; opening it again while it runs brings it forward, an address\n"
    "         orvanel-corvantis://settings opens Settings\n"
    "       OrvanelCorvantis --trash-file PATH\n"
    "         moves PATH to the Trash and prints the result as one line of JSON\n"
    "       OrvanelCorvantis --snapshot home|home:skills|settings|notch|onboarding output.png [--section general]\n"
    "         renders one of the app's pages to a PNG file\n"
    "       OrvanelCorvantis --selftest FOLDER [--only SCENARIO]\n"
    "         runs the self-test on the recorded speech in FOLDER\n"
    "       OrvanelCorvantis --help\n"
    "         prints this text";

// `arguments` is the whole argument list; element 0, the program path, is never an option.
// Options are exact, case-sensitive whole arguments found anywhere in the list. Besides the
// exact trash form, --help (or -h) anywhere asks for the usage; --snapshot without its page
// and output path asks for the snapshot usage. Then the first of these is refused: an option
// that takes a value (--trash-file, --snapshot, --section, --selftest, --only) without it,
// where a value is missing when the list ends first or another of these options or --help
// stands in its place ("--section needs the name of a section"); an argument that starts
// with "-" and is neither such an option nor a value one of them takes ("unknown option X");
// any other argument that is no such value and no absolute address ("unknown argument X");
// and --trash-file outside its exact form.
AppMode chooseAppMode(const std::vector<std::string>& arguments);

// The elements of an app-mode command line the application is given: element 0 and every
// element that is an absolute address (a scheme followed by ":").
std::vector<std::string> applicationArguments(const std::vector<std::string>& arguments);

}  // namespace orvanel::app::shell
