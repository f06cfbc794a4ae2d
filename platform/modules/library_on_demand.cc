// Loading a system library, and finding a function in it, at the first call that needs it.
#include "platform/modules/library_on_demand.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace orvanel::platform {
namespace {

[[noreturn]] void unavailable(const char* library, const char* what, const char* reason) {
  const char* parts[] = {program_invocation_short_name, ": ", library, " ", what, ": ",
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

std::optional<std::string> loadLibraries(std::initializer_list<const char*> libraries) {
  for (const char* library : libraries) {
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

}  // namespace orvanel::platform
