// Ranking of web targets against the caller's intent.
#pragma once

#include <string>
#include <string_view>

namespace orvanel::engine {

// Unicode lower case, independent of the locale.
std::string lowercased(std::string_view text);

// The score of a target for an intent that is already lower-cased: 10 for an empty intent;
// 210 when "label role" (lower-cased) equals the intent; 130 when it contains it;
// otherwise 10 plus 20 for each space-separated word of the intent it contains. Then 20
// more when the role is exactly "button" or "link".
int intentScore(const std::string& intent, const std::string& label, const std::string& role);

}  // namespace orvanel::engine
