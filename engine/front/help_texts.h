// The help texts of the engine's namespaces; every line ends with a line feed.
#pragma once

#include <string_view>

namespace orvanel::engine {

std::string_view topHelpText();       // 26 lines
std::string_view computerHelpText();  // 11 lines
std::string_view browserHelpText();   // 6 lines
std::string_view chatHelpText();      // 4 lines

}  // namespace orvanel::engine
