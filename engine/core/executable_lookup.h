// Executable lookup: finding an outside program by path without ever taking one from a
// tool folder the engine does not trust.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"

namespace orvanel::engine {

// True when anything exists at the path (links followed): a socket, a file or a folder.
bool somethingExistsAt(const std::string& path);

// True when the path, normalised lexically (no link resolved), has a hidden component
// (two or more characters beginning with ".") that, lower-cased, is one of the legacy
// tool roots ".asdf", ".build", ".bun", ".cargo", ".dotnet", ".local", ".nvm", ".pyenv",
// ".volta". A path without hidden components is never forbidden.
bool isForbiddenLegacyExecutablePath(std::string_view path);

// The link-resolved path of the first candidate that is an executable regular file:
// absolute candidates as given, bare names in each absolute folder of PATH in order
// (relative entries and the current folder are never searched). Both the path as
// written and the resolved path must pass isForbiddenLegacyExecutablePath; a candidate
// holding a NUL is skipped. Nothing when no candidate qualifies.
std::optional<std::string> executablePath(const std::vector<std::string>& candidates,
                                          const Environment& environment);

}  // namespace orvanel::engine
