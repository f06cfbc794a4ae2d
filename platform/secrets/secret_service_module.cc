// Finding the Secret Service module at first use.
#include "platform/secrets/secret_service_module.h"

#include "platform/modules/program_module.h"

namespace orvanel::platform {
namespace {

Result<const SecretServiceModule*> loadSecretServiceModule() {
  Result<void*> entry = programModuleEntry("liborvanel_secret_service.so",
                                           "orvanel_secret_service_module", "the Secret Service module");
  if (!entry) return Error{entry.error()};
  using Entry = const SecretServiceModule* (*)();
  // The entry arrives as an untyped pointer, so Entry must match the header's declaration of the
  // symbol; the compiler cannot check this.
  return reinterpret_cast<Entry>(entry.value())();
}

}  // namespace

Result<const SecretServiceModule*> secretServiceModule() {
  // Initialised once even when threads race here. A failed load is kept as well, so it is not
  // retried.
  static const Result<const SecretServiceModule*> loaded = loadSecretServiceModule();
  return loaded;
}

}  // namespace orvanel::platform
