// The account's default storage: items of the user's login keyring through the freedesktop
// Secret Service (libsecret). An item has exactly the two string attributes "service"
// (kItemService) and "account", the label "Orvanel Corvantis <account>" and the item's
// JSON as its secret, so `secret-tool lookup service … account …` finds it and an item
// another program stored under the same two attributes is the same item.
//
// Both calls are synchronous: an unlock prompt holds the caller until it is answered. No
// session bus, no Secret Service, any D-Bus error and a match that stays locked are
// refusals; there is never a fallback to a plain file.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace orvanel::app::account {

// The text of the most recently changed item with these attributes (unlocking it when
// needed); none when no item matches.
Result<std::optional<std::string>> readKeyringItem(const std::string& account);

// With text: stores it, replacing the item with the same attributes. Without: removes
// every matching item; removing nothing succeeds.
Status<> writeKeyringItem(const std::string& account, const std::optional<std::string>& text);

}  // namespace orvanel::app::account
