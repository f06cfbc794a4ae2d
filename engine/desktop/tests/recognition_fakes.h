// Recognizers that answer what a test scripts and record what they were asked.
#pragma once

#include <vector>

#include "platform/recognition/barcode_detector.h"
#include "platform/recognition/text_recognizer.h"

namespace orvanel::engine::testing {

class ScriptedTextRecognizer final : public platform::TextRecognizer {
 public:
  std::vector<platform::RecognizedLine> lines;
  std::optional<std::string> error;
  std::vector<std::vector<std::string>> languagesAsked;
  std::vector<std::int64_t> widthsSeen;

  Result<std::vector<platform::RecognizedLine>> recognize(
      const platform::RgbaImage& image, const std::vector<std::string>& languages) override {
    languagesAsked.push_back(languages);
    widthsSeen.push_back(image.width);
    if (error) return Error{*error};
    return lines;
  }
};

class ScriptedBarcodeDetector final : public platform::BarcodeDetector {
 public:
  std::vector<platform::DetectedBarcode> barcodes;
  std::optional<std::string> error;

  Result<std::vector<platform::DetectedBarcode>> detect(const platform::RgbaImage&) override {
    if (error) return Error{*error};
    return barcodes;
  }
};

}  // namespace orvanel::engine::testing
