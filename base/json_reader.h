// The one JSON parser of the system.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace orvanel {

// The deepest nesting accepted; the top-level container is level 1.
inline constexpr int kMaxJsonDepth = 512;

// Parses one JSON document whose top level is an object or an array. Fails (never
// throws) on any other top level, on syntax errors, on invalid UTF-8 and on nesting
// deeper than kMaxJsonDepth. A lone UTF-16 surrogate escape becomes U+FFFD.
Result<Json> parseJsonDocument(std::string_view text);

// The string scanner of that parser, for readers of one fixed shape that scan the text
// themselves. Reads the JSON string whose opening quote is at `at` (before `end`), appends
// its decoded text to `out` and moves `at` past the closing quote. False on invalid UTF-8,
// an unescaped control character, an unknown escape or a missing quote; `at` and `out` are
// then unspecified. A lone UTF-16 surrogate escape becomes U+FFFD.
bool scanJsonString(const char*& at, const char* end, std::string& out);

}  // namespace orvanel
