// SecretStore: the user's store of secret items (the Secret Service on Linux), reduced to
// what the credential vault needs: items named by a service and an account attribute.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orvanel::platform {

// The two attributes that name one item. Lookups match these two alone, so an item that
// another client stored with the same pair is the same item.
struct SecretAttributes {
  std::string service;
  std::string account;
};

// Every call answers an error message (the library's own text) when the store cannot be
// reached or refuses the request. No call ever keeps a secret anywhere but the store.
class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // Replaces the secret of the item with these attributes, or adds one to the default
  // collection under `label` when none exists. The bytes are stored exactly as given.
  virtual Status<> store(const SecretAttributes& attributes, const std::string& label,
                         std::string_view secret) = 0;

  // The stored bytes of the item with these attributes; nothing when no item matches.
  virtual Result<std::optional<std::string>> load(const SecretAttributes& attributes) = 0;

  // Removes every item with these attributes; true when one was removed.
  virtual Result<bool> remove(const SecretAttributes& attributes) = 0;

  // The "service" attribute of every item in the store that has one, whatever its other
  // attributes, in no particular order; a value shared by several items occurs as often.
  virtual Result<std::vector<std::string>> services() = 0;
};

}  // namespace orvanel::platform
