// The Secret Service module: libsecret, GIO and the D-Bus client libraries they pull in are
// loaded when a process first reaches the user's keyring, not by every command at start.
#pragma once

#include <memory>

#include "base/result.h"
#include "platform/secrets/secret_store.h"

namespace orvanel::platform {

// What the module offers.
struct SecretServiceModule {
  // A SecretServiceStore with its default time limit per call.
  std::unique_ptr<SecretStore> (*openStore)();
};

// The module "liborvanel_secret_service.so" beside the running program, loaded at the
// first call and kept until the process ends; every later call gets the same answer. The
// error, a sentence, says why it could not be loaded.
Result<const SecretServiceModule*> secretServiceModule();

}  // namespace orvanel::platform

// The module's one exported symbol.
extern "C" const orvanel::platform::SecretServiceModule* orvanel_secret_service_module();
