// The entry point of the imaging module: the backends behind the platform's interfaces.
#include "platform/imaging/framebuffer_renderer.h"
#include "platform/imaging/imaging_module.h"
#include "platform/recognition/tesseract_text_recognizer.h"
#include "platform/recognition/zxing_barcode_detector.h"

extern "C" __attribute__((visibility("default"))) const orvanel::platform::ImagingModule*
orvanel_imaging_module() {
  static const orvanel::platform::ImagingModule module{
      &orvanel::platform::tesseractTextRecognizer, &orvanel::platform::zxingBarcodeDetector,
      &orvanel::platform::renderFramebuffer, &orvanel::platform::releaseTextCaches};
  return &module;
}
