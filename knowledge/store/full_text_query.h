// How a user's search text becomes an FTS5 match expression: every term is quoted, so
// FTS5 operators typed by the user (AND, OR, NOT, NEAR, "*", "^", ":", parentheses) are
// searched as text and never change what the query does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanel::knowledge {

// The pieces of `text` between runs of characters with the Unicode White_Space property
// (blanks, tabs, line breaks and their kin), in order, repeats kept, empty pieces
// dropped. Bytes that are not valid UTF-8 belong to the term they stand in.
std::vector<std::string> whiteSpaceTerms(std::string_view text);

// Each term with its double quotes doubled and enclosed in double quotes (one FTS5
// string, a phrase of the tokens in it), the terms joined with " AND ". Nothing when the
// text holds no term.
std::optional<std::string> fullTextMatchExpression(std::string_view text);

}  // namespace orvanel::knowledge
