#include "platform/imaging/imaging_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <string>

namespace orvanel::platform {
namespace {

Result<const ImagingModule*> loadImagingModule() {
  char program[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
  if (length <= 0) return Error{"the running program's path is unknown"};
  std::string path(program, static_cast<std::size_t>(length));
  path.erase(path.find_last_of('/') + 1);
  path += "../lib/liborvanel_imaging.so";
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    return Error{"the imaging module could not be loaded: " +
                 std::string(reason != nullptr ? reason : path)};
  }
  // Never closed: what it hands out lives until the process ends.
  using Entry = const ImagingModule* (*)();
  const auto entry = reinterpret_cast<Entry>(::dlsym(handle, "orvanel_imaging_module"));
  if (entry == nullptr) return Error{"the imaging module has no entry point"};
  return entry();
}

}  // namespace

Result<const ImagingModule*> imagingModule() {
  static const Result<const ImagingModule*> loaded = loadImagingModule();
  return loaded;
}

}  // namespace orvanel::platform
