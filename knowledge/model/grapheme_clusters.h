// User-perceived characters (extended grapheme clusters) of UTF-8 text, through ICU.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvanel::knowledge {

// The first `count` extended grapheme clusters of the text (the whole text when it has
// no more than that; "" for a count below 1).
std::string leadingGraphemeClusters(std::string_view text, std::int64_t count);

}  // namespace orvanel::knowledge
