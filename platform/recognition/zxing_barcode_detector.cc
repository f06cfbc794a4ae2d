// zxing-cpp behind the BarcodeDetector seam. zxing-cpp 1.4 returns wide text unless
// ZX_USE_UTF8 is defined; we want UTF-8.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <exception>

#include "platform/recognition/zxing_barcode_detector.h"

namespace orvanel::platform {
namespace {

// Finds barcodes in an RGBA picture with zxing-cpp and turns each valid result into text, a format
// name and an upright box scaled to the picture's size; a standard exception on the way becomes an
// Error, and the barcodes gathered so far are dropped.
class ZXingBarcodeDetector final : public BarcodeDetector {
 public:
  Result<std::vector<DetectedBarcode>> detect(const RgbaImage& image) override {
    std::vector<DetectedBarcode> barcodes;
    // An empty picture is no error: it answers an empty list before zxing-cpp sees the pixels.
    if (image.width <= 0 || image.height <= 0) return barcodes;
    try {
      // RGBX steps four bytes a pixel and ignores the fourth, so alpha plays no part in the
      // reading. The view only points into `image`.
      const ZXing::ImageView view(image.pixels.data(), static_cast<int>(image.width),
                                  static_cast<int>(image.height), ZXing::ImageFormat::RGBX);
      const ZXing::Results results = ZXing::ReadBarcodes(view, ZXing::DecodeHints());
      for (const ZXing::Result& result : results) {
        if (!result.isValid()) continue;
        DetectedBarcode barcode;
        barcode.payload = result.text();
        barcode.symbology = ZXing::ToString(result.format());
        barcode.confidence = 1;
        const ZXing::Position& corners = result.position();
        // Seeded from a corner, since starting at 0 would pin left and top to the picture's edge.
        // A tilted code with corners (10,20), (50,24), (48,60), (8,56) gives 8, 20, 50, 60.
        double left = corners[0].x, right = corners[0].x;
        double top = corners[0].y, bottom = corners[0].y;
        for (const auto& corner : corners) {
          left = std::min<double>(left, corner.x);
          right = std::max<double>(right, corner.x);
          top = std::min<double>(top, corner.y);
          bottom = std::max<double>(bottom, corner.y);
        }
        barcode.box = normalizedBoxOfPixels(left, top, right, bottom,
                                            static_cast<double>(image.width),
                                            static_cast<double>(image.height));
        barcodes.push_back(std::move(barcode));
      }
    } catch (const std::exception& error) {
      return Error{error.what()};
    }
    return barcodes;
  }
};

}  // namespace

BarcodeDetector& zxingBarcodeDetector() {
  // Built on the first call and shared by every later one; it has no fields, so detections leave
  // nothing behind in it.
  static ZXingBarcodeDetector detector;
  return detector;
}

}  // namespace orvanel::platform
