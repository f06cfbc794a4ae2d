// The libraries orvanel-engine binds on first use, loaded at once for the service.
#include "engine/on_demand/library_on_demand.h"

#include <png.h>
#include <unicode/uvernum.h>

namespace orvanel::engine {

static_assert(PNG_LIBPNG_VER_SONUM == 16, "the forwarders load libpng16.so.16");

std::optional<std::string> loadLibrariesOnDemand() {
  // The names the forwarders load (crypto_on_demand.cc, icu_on_demand.cc, png_on_demand.cc).
  return platform::loadLibraries({"libcrypto.so.3", "libicuuc.so." U_ICU_VERSION_SHORT,
                                  "libicui18n.so." U_ICU_VERSION_SHORT, "libpng16.so.16"});
}

}  // namespace orvanel::engine
