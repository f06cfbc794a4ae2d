// The entry point of the Secret Service module.
#include "platform/secrets/secret_service_module.h"
#include "platform/secrets/secret_service_store.h"

namespace {

std::unique_ptr<orvanel::platform::SecretStore> openSecretServiceStore() {
  return std::make_unique<orvanel::platform::SecretServiceStore>();
}

}  // namespace

// Default visibility keeps the symbol findable by name even in a build that hides symbols.
extern "C" __attribute__((visibility("default"))) const orvanel::platform::SecretServiceModule*
orvanel_secret_service_module() {
  // Static, because the caller keeps the returned pointer after this function ends.
  static const orvanel::platform::SecretServiceModule module{&openSecretServiceStore};
  return &module;
}
