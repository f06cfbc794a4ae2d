// Loading a system library, and finding a function in it, at the first call that needs it.
#include "engine/on_demand/library_on_demand.h"

#include <dlfcn.h>
#include <png.h>
#include <unistd.h>
#include <unicode/uvernum.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace orvanel::engine {
namespace {

[[noreturn]] void unavailable(const char* library, const char* what, const char* reason) {
  const char* parts[] = {"orvanel-engine: ", library, " ", what, ": ",
                         reason != nullptr ? reason : "unknown error", "\n"};
  for (const char* part : parts) (void)!::write(STDERR_FILENO, part, std::strlen(part));
  std::abort();
}

// Whether the loader failed for want of descriptors or memory, which pass: its errno, or
// the system's text for one of them in its message.
bool passingFailure(int error, const char* reason) {
  for (const int passing : {EMFILE, ENFILE, ENOMEM}) {
    if (error == passing) return true;
    if (reason != nullptr && std::string_view(reason).find(std::strerror(passing)) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

static_assert(PNG_LIBPNG_VER_SONUM == 16, "the forwarders load libpng16.so.16");

std::optional<std::string> loadLibrariesOnDemand() {
  // The names the forwarders load (crypto_on_demand.cc, icu_on_demand.cc, png_on_demand.cc).
  static constexpr const char* kLibraries[] = {"libcrypto.so.3", "libicuuc.so." U_ICU_VERSION_SHORT,
                                               "libicui18n.so." U_ICU_VERSION_SHORT,
                                               "libpng16.so.16"};
  for (const char* library : kLibraries) {
    if (::dlopen(library, RTLD_NOW | RTLD_LOCAL) != nullptr) continue;
    const char* reason = ::dlerror();
    return std::string(library) + " could not be loaded: " + (reason != nullptr ? reason : "unknown error");
  }
  return std::nullopt;
}

void* libraryEntry(const char* library, const char* name) {
  // A library already loaded is found again by its name without being mapped twice.
  errno = 0;
  void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const int error = errno;
    const char* reason = ::dlerror();
    if (passingFailure(error, reason)) {
      throw LibraryUnavailable(std::string(library) + " could not be loaded: " +
                               (reason != nullptr ? reason : std::strerror(error)));
    }
    unavailable(library, "could not be loaded", reason);
  }
  void* entry = ::dlsym(handle, name);
  if (entry == nullptr) unavailable(library, name, ::dlerror());
  return entry;
}

}  // namespace orvanel::engine
