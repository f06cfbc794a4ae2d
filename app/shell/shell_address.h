// The app's own addresses: which one opens Settings.
#pragma once

#include <string>

namespace orvanel::app::shell {

inline constexpr char kUrlScheme[] = "orvanel-corvantis";

// True when the address's own text has the scheme exactly "orvanel-corvantis", the host
// exactly "settings" and an empty path (a query or fragment does not matter). Compared
// case-sensitively; an address that does not parse is not the settings address.
bool isSettingsAddress(const std::string& url);

}  // namespace orvanel::app::shell
