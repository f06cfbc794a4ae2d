// Readers that turn command-line words into option values. All are pure: malformed input
// yields nothing, and the caller decides what a missing value means.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal_integer.h"

namespace orvanel::engine {

using Words = std::vector<std::string>;

struct Point {
  double x = 0;
  double y = 0;
};

// The word after the first occurrence of `name` (whatever it is); nothing when `name` is
// absent or only the last word.
std::optional<std::string> option(const Words& words, std::string_view name);

// True when some word equals `name` exactly.
bool flag(const Words& words, std::string_view name);

// A finite number in the C locale: decimal or hexadecimal floating form, nothing before
// or after it (no leading white space, no trailing character), no infinity or NaN.
std::optional<double> readFiniteDouble(std::string_view text);

// readFiniteDouble of option(words, name).
std::optional<double> finiteDoubleOption(const Words& words, std::string_view name);

// "x,y": pieces split at commas (empty ones dropped), trimmed of spaces and tabs,
// unreadable ones skipped; exactly two finite numbers make the point.
std::optional<Point> parsePoint(const std::optional<std::string>& text);

// Whole numbers are read with base's parseDecimalInteger and parseUnsignedInteger.

// The text as a JSON string literal, quotes included, safe to splice into a script.
std::string javaScriptLiteral(std::string_view text);

}  // namespace orvanel::engine
