// Loading a system library, and finding a function in it, at the first call that needs it.
#include "engine/library_on_demand.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

namespace orvanel::engine {
namespace {

[[noreturn]] void unavailable(const char* library, const char* what) {
  const char* reason = ::dlerror();
  const char* parts[] = {"orvanel-engine: ", library, " ", what, ": ",
                         reason != nullptr ? reason : "unknown error", "\n"};
  for (const char* part : parts) (void)!::write(STDERR_FILENO, part, std::strlen(part));
  std::abort();
}

}  // namespace

void* libraryEntry(const char* library, const char* name) {
  // A library already loaded is found again by its name without being mapped twice.
  void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) unavailable(library, "could not be loaded");
  void* entry = ::dlsym(handle, name);
  if (entry == nullptr) unavailable(library, name);
  return entry;
}

}  // namespace orvanel::engine
