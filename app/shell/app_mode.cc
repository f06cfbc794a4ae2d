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

// How many values an option of the modes takes; none for an argument that is no option.
std::optional<std::size_t> valuesOf(const std::string& argument) {
  if (argument == "--snapshot") return 2;
  if (argument == "--selftest" || argument == "--section" || argument == "--only" || argument == "--trash-file") {
    return 1;
  }
  return std::nullopt;
}

AppMode refused(std::string why) {
  AppMode mode;
  mode.kind = AppModeKind::kRefused;
  mode.refusal = std::move(why);
  return mode;
}

// --help anywhere, or the first thing the command line holds that no mode takes; the values
// of the modes' options are passed over, whatever they look like.
std::optional<AppMode> helpOrRefusal(const std::vector<std::string>& arguments) {
  std::optional<AppMode> refusal;
  const auto refuse = [&refusal](std::string why) {
    if (!refusal) refusal = refused(std::move(why));
  };
  for (std::size_t index = 1; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    if (argument == "--help" || argument == "-h") {
      AppMode help;
      help.kind = AppModeKind::kHelp;
      return help;
    }
    if (const std::optional<std::size_t> values = valuesOf(argument)) {
      const bool missing = index + *values >= arguments.size();
      if (argument == "--trash-file") {
        refuse(missing ? "--trash-file needs the path of the file to move to the Trash"
                       : "--trash-file takes one path and no other argument");
      } else if (argument == "--selftest" && missing) {
        refuse("--selftest needs the folder of recorded speech");
      }
      index += *values;
    } else if (argument.size() > 1 && argument[0] == '-') {
      refuse("unknown option " + argument);
    } else if (!isAbsoluteAddress(argument)) {
      refuse("unknown argument " + argument);
    }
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
  std::optional<AppMode> helpOrRefused = helpOrRefusal(arguments);
  if (helpOrRefused && helpOrRefused->kind == AppModeKind::kHelp) return *helpOrRefused;
  const std::optional<std::size_t> snapshot = findOption(arguments, "--snapshot");
  if (snapshot && *snapshot + 2 >= arguments.size()) {
    mode.kind = AppModeKind::kSnapshotUsage;
    return mode;
  }
  if (helpOrRefused) return *helpOrRefused;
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
