/*
 * Loads the imaging module once, through a function-local static, and notes its pointer in an
 * atomic, so that the release call can tell whether a load succeeded without causing one.
 */
#include "platform/imaging/imaging_module.h"

#include <atomic>

#include "platform/modules/program_module.h"

namespace orvanel::platform {
namespace {

// The module once it is loaded, for the calls that must not load it.
std::atomic<const ImagingModule*> loadedModule{nullptr};

Result<const ImagingModule*> loadImagingModule() {
  Result<void*> entry =
      programModuleEntry("liborvanel_imaging.so", "orvanel_imaging_module", "the imaging module");
  if (!entry) return Error{entry.error()};
  using Entry = const ImagingModule* (*)();
  const ImagingModule* module = reinterpret_cast<Entry>(entry.value())();
  // Reached only after a successful load: a failed one leaves the pointer null, and
  // releaseImagingCaches then does nothing.
  loadedModule.store(module);
  return module;
}

}  // namespace

Result<const ImagingModule*> imagingModule() {
  static const Result<const ImagingModule*> loaded = loadImagingModule();
  return loaded;
}

void releaseImagingCaches() {
  if (const ImagingModule* module = loadedModule.load()) module->releaseTextCaches();
}

}  // namespace orvanel::platform
