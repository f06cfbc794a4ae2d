// The text recognizer of the platform layer: lines of text found in a picture.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "platform/image/rgba_image.h"
#include "platform/recognition/normalized_box.h"

namespace orvanel::platform {

struct RecognizedLine {
  std::string text;  // UTF-8, without trailing line feeds; never empty or blanks alone
  float confidence = 0;  // 0..1
  NormalizedBox box;
};

class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  // Every line of the picture, in the recognizer's reading order. `languages` are language
  // identifiers in order of preference ("en-US", "ja", "zh-Hans"); empty means English. The
  // error, a sentence, names an identifier that is unknown or whose data is missing.
  virtual Result<std::vector<RecognizedLine>> recognize(
      const RgbaImage& image, const std::vector<std::string>& languages) = 0;
};

// The process's text recognizer: tesseract, from the imaging module. When the module cannot
// be loaded, a recognizer whose every answer is that error.
TextRecognizer& processTextRecognizer();

}  // namespace orvanel::platform
