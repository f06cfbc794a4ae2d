// SecretServiceStore: the SecretStore over the freedesktop.org Secret Service (gnome-keyring,
// KWallet, KeePassXC), reached through libsecret on the session bus. There is no other
// backend: without a session bus or a secret service every call fails.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/secrets/secret_store.h"

namespace orvanel::platform {

class SecretServiceStore final : public SecretStore {
 public:
  // Each call is cancelled when the service has not answered within `limit` (a prompt or a
  // stuck service cannot hang the caller); it then fails with a message saying so.
  explicit SecretServiceStore(std::chrono::seconds limit = std::chrono::seconds(30));

  Status<> store(const SecretAttributes& attributes, const std::string& label,
                 std::string_view secret) override;
  Result<std::optional<std::string>> load(const SecretAttributes& attributes) override;
  Result<bool> remove(const SecretAttributes& attributes) override;
  Result<std::vector<std::string>> services() override;

 private:
  std::chrono::seconds limit_;
};

}  // namespace orvanel::platform
