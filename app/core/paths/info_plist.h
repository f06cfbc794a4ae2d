// The bundle's Info.plist: its top-level string and Boolean values.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace orvanel::app {

using PlistValue = std::variant<std::string, bool>;
using InfoPlist = std::map<std::string, PlistValue>;

// The top-level strings and Booleans of an XML property list whose top level is a
// dictionary; every other value is left out. Text that does not parse gives no values.
InfoPlist parseInfoPlist(std::string_view xml);

// parseInfoPlist of the file at `path` (at most 1 MiB); a missing or unreadable file gives
// no values.
InfoPlist readInfoPlist(const std::string& path);

}  // namespace orvanel::app
