// Mode selection of the app's entry.
#include "app/shell/app_mode.h"

#include <algorithm>

namespace orvanel::app::shell {
namespace {

// The index of the first element after element 0 equal to `option`, if any.
std::optional<std::size_t> findOption(const std::vector<std::string>& arguments, const char* option) {
  for (std::size_t index = 1; index < arguments.size(); ++index) {
    if (arguments[index] == option) return index;
  }
  return std::nullopt;
}

// The element after the first `option`, when the option occurs and an element follows it.
std::optional<std::string> valueAfter(const std::vector<std::string>& arguments, const char* option) {
  const std::optional<std::size_t> index = findOption(arguments, option);
  if (!index || *index + 1 >= arguments.size()) return std::nullopt;
  return arguments[*index + 1];
}

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":".
bool isAbsoluteAddress(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(text[0])) return false;
  return std::all_of(text.begin() + 1, text.begin() + static_cast<std::ptrdiff_t>(colon), [&](char c) {
    return alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

// The options of the modes that take values, with how many each takes and what its
// refusal says when they are missing. A value is missing when the command line ends first
// or when the element in its place is itself one of these options or --help.
struct AppOption {
  const char* name;
  std::size_t values;
  const char* missing;
};
constexpr AppOption kAppOptions[] = {
    {"--trash-file", 1, "--trash-file needs the path of the file to move to the Trash"},
    {"--snapshot", 2, "--snapshot needs a page and an output path"},
    {"--section", 1, "--section needs the name of a section"},
    {"--selftest", 1, "--selftest needs the folder of recorded speech"},
    {"--only", 1, "--only needs the name of a scenario"},
};

const AppOption* optionNamed(const std::string& argument) {
  for (const AppOption& option : kAppOptions) {
    if (argument == option.name) return &option;
  }
  return nullptr;
}

bool isHelp(const std::string& argument) { return argument == "--help" || argument == "-h"; }

// Whether the `option` at `index` lacks one of its values.
bool lacksValue(const std::vector<std::string>& arguments, std::size_t index, const AppOption& option) {
  for (std::size_t value = index + 1; value <= index + option.values; ++value) {
    if (value >= arguments.size() || optionNamed(arguments[value]) || isHelp(arguments[value])) return true;
  }
  return false;
}

AppMode refused(std::string why) {
  AppMode mode;
  mode.kind = AppModeKind::kRefused;
  mode.refusal = std::move(why);
  return mode;
}

// --help anywhere, or what the command line holds that no mode takes: --snapshot without its
// values before anything else, then the first other fault. The values of the modes' options
// are passed over, whatever they look like.
std::optional<AppMode> helpOrRefusal(const std::vector<std::string>& arguments) {
  std::optional<AppMode> refusal;
  const auto refuse = [&refusal](std::string why) {
    if (!refusal) refusal = refused(std::move(why));
  };
  bool snapshotUsage = false;
  for (std::size_t index = 1; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    if (isHelp(argument)) {
      AppMode help;
      help.kind = AppModeKind::kHelp;
      return help;
    }
    if (const AppOption* option = optionNamed(argument)) {
      if (lacksValue(arguments, index, *option)) {
        if (argument == "--snapshot") {
          snapshotUsage = true;
        } else {
          refuse(option->missing);
        }
        continue;
      }
      if (argument == "--trash-file") refuse("--trash-file takes one path and no other argument");
      index += option->values;
    } else if (argument.size() > 1 && argument[0] == '-') {
      refuse("unknown option " + argument);
    } else if (!isAbsoluteAddress(argument)) {
      refuse("unknown argument " + argument);
    }
  }
  if (snapshotUsage) {
    AppMode usage;
    usage.kind = AppModeKind::kSnapshotUsage;
    return usage;
  }
  return refusal;
}

}  // namespace

AppMode chooseAppMode(const std::vector<std::string>& arguments) {
  AppMode mode;
  if (arguments.size() == 3 && arguments[1] == "--trash-file") {
    mode.kind = AppModeKind::kTrash;
    mode.trashPath = arguments[2];
    return mode;
  }
  if (std::optional<AppMode> helpOrRefused = helpOrRefusal(arguments)) return *helpOrRefused;
  const std::optional<std::size_t> snapshot = findOption(arguments, "--snapshot");
  if (snapshot) {
    mode.kind = AppModeKind::kSnapshot;
    mode.page = arguments[*snapshot + 1];
    mode.output = arguments[*snapshot + 2];
    mode.section = valueAfter(arguments, "--section");
    return mode;
  }
  if (const std::optional<std::size_t> selfTest = findOption(arguments, "--selftest");
      selfTest && *selfTest + 1 < arguments.size()) {
    mode.kind = AppModeKind::kSelfTest;
    mode.selfTestFolder = arguments[*selfTest + 1];
    mode.only = valueAfter(arguments, "--only");
    return mode;
  }
  return mode;
}

std::vector<std::string> applicationArguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> kept;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    if (index == 0 || isAbsoluteAddress(arguments[index])) kept.push_back(arguments[index]);
  }
  return kept;
}

}  // namespace orvanel::app::shell
