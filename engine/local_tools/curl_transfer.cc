// Finding the libcurl module at first use.
#include "engine/local_tools/curl_transfer.h"

#include "platform/modules/program_module.h"

namespace orvanel::engine {
namespace {

// Fetches the module's entry symbol, casts it to its function type and calls it for the function
// table, which curlTransferModule then keeps.
Result<const CurlTransferModule*> loadCurlTransferModule() {
  Result<void*> entry = platform::programModuleEntry(
      "liborvanel_curl_transfer.so", "orvanel_curl_transfer_module", "the libcurl module");
  if (!entry) return Error{entry.error()};
  using Entry = const CurlTransferModule* (*)();
  return reinterpret_cast<Entry>(entry.value())();
}

}  // namespace

Result<const CurlTransferModule*> curlTransferModule() {
  // Initialized once, even under concurrent first calls; a failed load is kept too and not
  // retried.
  static const Result<const CurlTransferModule*> loaded = loadCurlTransferModule();
  return loaded;
}

}  // namespace orvanel::engine
