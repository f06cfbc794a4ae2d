// The zxing-cpp barcode detector.
#pragma once

#include "platform/recognition/barcode_detector.h"

namespace orvanel::platform {

// zxing-cpp with its default hints (every format, try harder, try rotated); confidence
// is always 1, zxing reports none. Stateless; the process shares one.
BarcodeDetector& zxingBarcodeDetector();

}  // namespace orvanel::platform
