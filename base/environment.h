// The process environment as a string map, read once where a program starts.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace orvanel {

using Environment = std::map<std::string, std::string>;

// A copy of the current process environment.
Environment currentEnvironment();

// The value of `name`, or nothing when it is not set (an empty value is a value).
std::optional<std::string> lookup(const Environment& environment, const std::string& name);

// The home folder every file a program keeps for its user lies below: HOME when it is set
// and an absolute path, else the effective user's account home (accountHomeDirectory), as
// the XDG Base Directory rules and glib take it.
std::string homeDirectory(const Environment& environment);

// The home folder of the effective user's password database entry; "/" when there is none
// or it is not an absolute path.
std::string accountHomeDirectory();

}  // namespace orvanel
