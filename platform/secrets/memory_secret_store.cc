// The in-memory secret store of the tests.
#include "platform/secrets/memory_secret_store.h"

#include <algorithm>

namespace orvanel::platform {
namespace {

// The label takes no part, so two items that differ in label alone count as the same one.
bool sameItem(const SecretAttributes& left, const SecretAttributes& right) {
  return left.service == right.service && left.account == right.account;
}

}  // namespace

Status<> MemorySecretStore::store(const SecretAttributes& attributes, const std::string& label,
                                  std::string_view secret) {
  // Counted ahead of the failure check, so a call that fails through failWith() still shows in
  // calls().
  ++calls_;
  if (failure_) return Error{*failure_};
  for (Item& item : items_) {
    if (sameItem(item.attributes, attributes)) {
      // The first match gets the new secret and keeps its old label. If add() put in two items
      // with this pair, the second stays as it was, and load() answers from the first.
      item.secret = std::string(secret);
      return {};
    }
  }
  items_.push_back(Item{attributes, label, std::string(secret)});
  return {};
}

Result<std::optional<std::string>> MemorySecretStore::load(const SecretAttributes& attributes) {
  ++calls_;
  if (failure_) return Error{*failure_};
  for (const Item& item : items_) {
    if (sameItem(item.attributes, attributes)) return std::optional<std::string>(item.secret);
  }
  return std::optional<std::string>();
}

Result<bool> MemorySecretStore::remove(const SecretAttributes& attributes) {
  ++calls_;
  if (failure_) return Error{*failure_};
  // Duplicates made by add() go together: two items with the same pair give removed == 2, and the
  // answer is true.
  const auto removed = std::erase_if(
      items_, [&](const Item& item) { return sameItem(item.attributes, attributes); });
  return removed > 0;
}

Result<std::vector<std::string>> MemorySecretStore::services() {
  ++calls_;
  if (failure_) return Error{*failure_};
  std::vector<std::string> services;
  for (const Item& item : items_) services.push_back(item.attributes.service);
  return services;
}

}  // namespace orvanel::platform
