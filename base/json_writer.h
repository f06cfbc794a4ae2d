// The one writer of every JSON text the system prints or stores.
//
// Keys are sorted at every level (UTF-8 byte order), "/" is written as "\/", '"' and '\'
// are escaped, control characters below U+0020 as \b \f \n \r \t or \u00XX, everything
// else as raw UTF-8 (invalid UTF-8 in a string becomes U+FFFD). Integers are written
// without a fraction; other numbers in shortest round-trip form, an integral double
// such as 100.0 as "100". Compact by default; pretty output puts one member per line,
// indents by two spaces and writes " : " between key and value.
#pragma once

#include <string>

#include "base/json.h"
#include "base/result.h"

namespace orvanel {

enum class JsonStyle { kCompact, kPretty };

// Fails, writing nothing, when the value holds a non-finite number or a value that is
// not a JSON type (binary data, a discarded value).
Result<std::string> writeJson(const Json& value, JsonStyle style = JsonStyle::kCompact);

// Appends the string as one JSON string literal, quotes included.
void appendJsonString(std::string& out, std::string_view text);

// Appends the number as writeJson writes a double: integral values below 1e15 without a
// fraction, others in shortest round-trip form. Appends nothing and returns false for a
// non-finite number. With appendJsonString it lets a caller write a document whose keys
// must stand in an order of its own.
bool appendJsonNumber(std::string& out, double number);

}  // namespace orvanel
