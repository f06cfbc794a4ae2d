// MemorySecretStore: a SecretStore held in memory, for tests of the code above the seam. It
// keeps items in insertion order, can be told to fail every call, and counts the calls.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/secrets/secret_store.h"

namespace orvanel::platform {

class MemorySecretStore final : public SecretStore {
 public:
  struct Item {
    SecretAttributes attributes;
    std::string label;
    std::string secret;
  };

  Status<> store(const SecretAttributes& attributes, const std::string& label,
                 std::string_view secret) override;
  Result<std::optional<std::string>> load(const SecretAttributes& attributes) override;
  Result<bool> remove(const SecretAttributes& attributes) override;
  Result<std::vector<std::string>> services() override;

  // Adds an item as another client would, without replacing one with the same attributes.
  void add(Item item) { items_.push_back(std::move(item)); }
  const std::vector<Item>& items() const { return items_; }

  // While set, every call fails with this message and changes nothing.
  void failWith(std::optional<std::string> message) { failure_ = std::move(message); }

  // How many calls reached the store (failed ones included).
  int calls() const { return calls_; }

 private:
  std::vector<Item> items_;
  std::optional<std::string> failure_;
  int calls_ = 0;
};

}  // namespace orvanel::platform
