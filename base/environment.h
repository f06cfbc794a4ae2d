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

// HOME when set and non-empty, else the home folder of the effective user's password entry.
std::string homeDirectory(const Environment& environment);

}  // namespace orvanel
