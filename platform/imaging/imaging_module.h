// The imaging module: text recognition (tesseract), barcode reading (zxing-cpp) and the
// simulated desktop's drawing (cairo). Those libraries and the several dozen they pull in
// are loaded the first time a picture is read or drawn, not when a program starts, so the
// many commands that never touch a picture don't pay for mapping them.
#pragma once

#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "platform/geometry/geometry.h"
#include "platform/image/rgba_image.h"
#include "platform/recognition/barcode_detector.h"
#include "platform/recognition/text_recognizer.h"

namespace orvanel::platform {

// What the module offers; its one instance lives in the module for the life of the process.
struct ImagingModule {
  TextRecognizer& (*textRecognizer)();
  BarcodeDetector& (*barcodeDetector)();
  RgbaImage (*renderFramebuffer)(const Json& framebuffer, const std::vector<Rect>& displays,
                                 const RgbaImage* picture, const Rect& area);
  void (*releaseTextCaches)();
};

// The module "liborvanel_imaging.so" from the "lib" folder beside the running program's
// folder (build/bin and build/tests share build/lib), loaded at the first call and kept
// until the process ends. The error, a sentence, says why it could not be loaded; the same
// answer comes back on every later call.
Result<const ImagingModule*> imagingModule();

// Releases what the module's drawn texts left in cairo's and fontconfig's process-wide
// caches (framebuffer_renderer.h), when the module is loaded; never loads it. For the end
// of a program that has no other user of cairo or fontconfig, once its drawing is over and
// no thread draws; a program with a toolkit (GTK, pango) never calls it, as cairo aborts
// when its caches are reset under the toolkit's fonts.
void releaseImagingCaches();

}  // namespace orvanel::platform

// The module's one exported symbol.
extern "C" const orvanel::platform::ImagingModule* orvanel_imaging_module();
