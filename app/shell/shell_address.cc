// Splits an address by hand: a URI library would lower-case the scheme before we could
// compare it.
#include "app/shell/shell_address.h"

#include <string_view>

namespace orvanel::app::shell {

bool isSettingsAddress(const std::string& url) {
  const std::string prefix = std::string(kUrlScheme) + "://";
  std::string_view rest(url);
  // substr clamps its length, so a shorter address just compares unequal, and remove_prefix below
  // stays in range.
  if (rest.substr(0, prefix.size()) != prefix) return false;
  rest.remove_prefix(prefix.size());
  const std::size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  const std::string_view afterAuthority = authorityEnd == std::string_view::npos ? "" : rest.substr(authorityEnd);
  // User information and port are dropped before the comparison: "me@settings:80" becomes
  // "settings:80", then "settings".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) host = host.substr(0, colon);
  // With no "?" or "#" the whole remainder is the path. "settings?a=1" leaves an empty path and
  // matches, while "settings/" leaves "/" and does not.
  const std::string_view path = afterAuthority.substr(0, afterAuthority.find_first_of("?#"));
  return host == "settings" && path.empty();
}

}  // namespace orvanel::app::shell
