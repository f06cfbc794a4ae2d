// What every local-tools namespace shares for reading its command line and its limits:
// the option readers, the environment clamp and the two file-extension sets.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/environment.h"
#include "engine/protocol/argument_readers.h"
#include "engine/protocol/local_tool_error.h"

namespace orvanel::engine {

// The word after the first argument equal to `name`, whatever it is; nothing when `name`
// is absent or is the last argument.
std::optional<std::string> stringOption(const Words& arguments, std::string_view name);

// The integer after the first argument equal to `name`, or `fallback` when `name` is
// absent (the fallback is not checked against the range). The word must be an optional
// sign and decimal digits within 64 bits, and lie in [minimum, maximum]; otherwise the
// error is "invalid_limit" for "--limit" and "invalid_integer_option" for any other name,
// with the message "NAME must be between MIN and MAX".
ToolResult<std::int64_t> intOption(const Words& arguments, std::string_view name,
                                   std::int64_t fallback, std::int64_t minimum,
                                   std::int64_t maximum);

// The environment variable as an integer clamped into [minimum, fallback], so that the
// environment can only lower a built-in limit; `fallback` when the variable is absent,
// empty or not an integer.
std::int64_t boundedEnvironmentInt(const Environment& environment, const std::string& name,
                                   std::int64_t fallback, std::int64_t minimum);

// Lowercase extensions without the dot. The sets are built once and never change.
const std::set<std::string, std::less<>>& sourceExtensions();
const std::set<std::string, std::less<>>& documentExtensions();

}  // namespace orvanel::engine
