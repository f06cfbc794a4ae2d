// Case mapping of user-visible texts, with Unicode's full mappings rather than one
// character for one ("ß" upper-cases to "SS").
#pragma once

#include <string>

namespace orvanel::app::draw {

// UTF-8 `text` upper-cased with the root locale's full case mapping; malformed bytes
// become U+FFFD.
std::string upperCased(const std::string& text);

}  // namespace orvanel::app::draw
