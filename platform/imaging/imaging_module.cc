#include "platform/imaging/imaging_module.h"

#include "platform/modules/program_module.h"

namespace orvanel::platform {
namespace {

Result<const ImagingModule*> loadImagingModule() {
  Result<void*> entry =
      programModuleEntry("liborvanel_imaging.so", "orvanel_imaging_module", "the imaging module");
  if (!entry) return Error{entry.error()};
  using Entry = const ImagingModule* (*)();
  return reinterpret_cast<Entry>(entry.value())();
}

}  // namespace

Result<const ImagingModule*> imagingModule() {
  static const Result<const ImagingModule*> loaded = loadImagingModule();
  return loaded;
}

}  // namespace orvanel::platform
