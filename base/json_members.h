// Typed readers of one member of a JSON object, for code that takes what it understands
// from a document and ignores the rest. None of them throws: a value that is not an
// object, a missing member and a member of another type all read as "absent" (nothing,
// nullptr, false or the fallback).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace orvanel {

// The member when its type is exactly `type` as nlohmann reports it (a non-negative
// integer in a parsed text is number_unsigned, a negative one number_integer); otherwise
// nullptr.
const Json* jsonMemberOfType(const Json& object, std::string_view key, Json::value_t type);

// A text member.
std::optional<std::string> jsonString(const Json& object, std::string_view key);

// A text member, or `fallback` when it is absent or not a text.
std::string jsonStringOr(const Json& object, std::string_view key, std::string_view fallback);

// Any number member (integer, unsigned or floating) as a double. Booleans are not numbers.
std::optional<double> jsonNumber(const Json& object, std::string_view key);

// An integer member (written without a fraction or exponent) as a signed value; an
// unsigned one above INT64_MAX reads as INT64_MAX. Floating numbers read as absent.
std::optional<std::int64_t> jsonSaturatedInteger(const Json& object, std::string_view key);

// A whole-number member: an integer, or a floating number without a fractional part
// (2.0, 1e3). Values beyond the signed 64-bit range read as its nearest end; a fraction,
// infinity or NaN reads as absent.
std::optional<std::int64_t> jsonWholeNumber(const Json& object, std::string_view key);

// A JSON value read as an integer with any fraction dropped: an integer as is, a floating
// number cut toward zero (3.9 reads 3, -3.9 reads -3, 1e3 reads 1000); nothing for nullptr
// (absent), null, texts, booleans, containers, and numbers whose whole part lies outside the
// signed 64-bit range (an unsigned integer above INT64_MAX, 1e300, infinity). Unlike
// jsonSaturatedInteger, nothing is clamped.
std::optional<std::int64_t> jsonTruncatedInteger(const Json* value);

// Whether the member is the Boolean true (a text "true" or the number 1 is not).
bool jsonIsTrue(const Json& object, std::string_view key);

}  // namespace orvanel
