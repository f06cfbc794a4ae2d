// The barcode detector of the platform layer: codes found in a picture.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "platform/image/rgba_image.h"
#include "platform/recognition/normalized_box.h"

namespace orvanel::platform {

struct DetectedBarcode {
  std::string payload;    // the decoded text; empty when the code has no text form
  std::string symbology;  // the detector's own name of the format ("QRCode", "EAN-13")
  float confidence = 1;   // 0..1
  NormalizedBox box;      // the axis-aligned box around the code's corners
};

class BarcodeDetector {
 public:
  virtual ~BarcodeDetector() = default;
  // Every code in the picture, every symbology the detector knows, in its order. The
  // error is the detector's own description.
  virtual Result<std::vector<DetectedBarcode>> detect(const RgbaImage& image) = 0;
};

// The process's barcode detector: zxing-cpp, from the imaging module. When the module cannot
// be loaded, a detector whose every answer is that error.
BarcodeDetector& processBarcodeDetector();

}  // namespace orvanel::platform
