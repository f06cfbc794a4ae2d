// Loading program modules from the folder beside the running program's.
#include "platform/modules/program_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace orvanel::platform {

Result<void*> programModuleEntry(const std::string& fileName, const char* entryName,
                                 const std::string& what) {
  char program[PATH_MAX];
  // readlink writes no terminating null, so the path below is built from the returned length.
  const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
  if (length <= 0) return Error{what + " could not be loaded: the running program's path is unknown"};
  std::string path(program, static_cast<std::size_t>(length));
  // The last slash stays: /opt/build/bin/tool becomes /opt/build/bin/, and then
  // /opt/build/bin/../lib/ plus the file name.
  path.erase(path.find_last_of('/') + 1);
  path += "../lib/" + fileName;
  // RTLD_NOW binds the module's undefined functions here, so a missing one becomes this error
  // instead of ending the program at a later call.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    return Error{what + " could not be loaded: " + std::string(reason != nullptr ? reason : path)};
  }
  void* entry = ::dlsym(handle, entryName);
  if (entry == nullptr) return Error{what + " has no entry point"};
  return entry;
}

}  // namespace orvanel::platform
