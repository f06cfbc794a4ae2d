// The one writer of every JSON text the system prints or stores.
//
// Keys are sorted at every level (UTF-8 byte order), "/" is written as "\/", '"' and '\'
// are escaped, control characters below U+0020 as \b \f \n \r \t or \u00XX, everything
// else as raw UTF-8 (invalid UTF-8 in a string becomes U+FFFD). Integers are written
// without a fraction; other numbers in shortest round-trip form, an integral double
// such as 100.0 as "100". Compact by default; pretty output puts one member per line,
// indents by two spaces and writes " : " between key and value.
#pragma once

#include <functional>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace orvanel {

enum class JsonStyle { kCompact, kPretty };

// Fails, writing nothing, when the value holds a non-finite number or a value that is
// not a JSON type (binary data, a discarded value).
Result<std::string> writeJson(const Json& value, JsonStyle style = JsonStyle::kCompact);

// writeJson, compact, for a text only parseJsonDocumentKeepingBytes reads back (the local
// service's wire): a string that is not UTF-8 keeps every byte, each byte outside a
// well-formed sequence written as the escape \udc80 to \udcff. Valid strings are written
// as writeJson writes them.
Result<std::string> writeJsonKeepingBytes(const Json& value);

// Writes a value of a document in its writer's place: called with every value about to be
// written (the outermost first) and the depth it stands at; answers true when it has
// appended that value's text to `out` itself, false to let the writer write it.
using JsonSubstitute = std::function<bool(std::string& out, const Json& value, int depth)>;

// writeJson appending to `out`, for a value that stands `depth` levels deep in a document
// (pretty: its inner lines are indented as that depth asks). With `substitute`, values it
// answers for are written by it. Fails with what writeJson refuses; `out` then holds a
// part of the value.
Status<> appendJson(std::string& out, const Json& value, JsonStyle style, int depth = 0,
                    const JsonSubstitute& substitute = {});

// Appends the line break and indentation that begin a member or an element standing
// `depth` levels deep in a pretty document.
void appendJsonIndent(std::string& out, int depth);

// Appends the string as one JSON string literal, quotes included.
void appendJsonString(std::string& out, std::string_view text);

// Appends the string's escaped form without the quotes, so that a literal can be written in
// parts: parts split only before an ASCII character give the text of the whole literal.
void appendJsonStringContent(std::string& out, std::string_view text);

// Appends the number as writeJson writes a double: integral values below 1e15 without a
// fraction, others in shortest round-trip form. Appends nothing and returns false for a
// non-finite number. With appendJsonString it lets a caller write a document whose keys
// must stand in an order of its own.
bool appendJsonNumber(std::string& out, double number);

}  // namespace orvanel
