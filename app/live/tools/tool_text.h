// The text rules of the model's tool calls: how an arguments text is read, how a string
// argument is taken from it, how answers are written, and how outside text is shortened
// before it goes into a log line or a notice.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/unicode_text.h"

namespace orvanel::app {

// Outside text is shortened with firstCharacters (base/unicode_text.h).
// Characters (grapheme clusters) of outside text kept in one log line.
inline constexpr std::size_t kLoggedCharacters = 300;
// Characters of an answer kept in a notice that replaces it.
inline constexpr std::size_t kNoticeCharacters = 600;

// The arguments text parsed with the shared parser when it is a JSON object; otherwise the
// empty object.
Json toolArguments(std::string_view text);

// The member `key` when it is a JSON string, without Unicode White_Space at either end
// (line breaks included); otherwise the empty string.
std::string argumentText(const Json& arguments, std::string_view key);

// The answer {"status","what_happened"}, compact, from the shared writer; "{}" when it
// cannot be written.
std::string toolAnswer(const std::string& status, const std::string& whatHappened);

// Any JSON value as compact text from the shared writer; "{}" when it cannot be written.
std::string compactJson(const Json& value);

}  // namespace orvanel::app
