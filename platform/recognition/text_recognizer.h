// The text recognizer of the platform layer: lines of text found in a picture.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/image/rgba_image.h"
#include "platform/recognition/normalized_box.h"

namespace orvanel::platform {

// One word of a line and where it lies.
struct RecognizedWord {
  std::string text;  // UTF-8, as it reads within its line's text; never empty
  NormalizedBox box;
  float confidence = 0;  // 0..1, on the scale of its line's
};

struct RecognizedLine {
  std::string text;  // UTF-8, without trailing line feeds; never empty or blanks alone
  float confidence = 0;  // 0..1
  NormalizedBox box;
  // The line's words in reading order, each found in `text` after the one before; empty
  // where the recognizer places only whole lines.
  std::vector<RecognizedWord> words = {};
};

class RecognizedLineMemory;

// How one recognition runs.
struct TextRecognitionOptions {
  // Words checked against the language's dictionaries of common and frequent words; off,
  // every word is read as it looks.
  bool languageCorrection = true;
  // Raised by another thread to end the recognition early; null when it cannot be
  // cancelled. The flag must outlive the call.
  const std::atomic<bool>* cancel = nullptr;
  // Readings of line images seen before, kept by the caller from one recognition to the
  // next. With it the picture is read line by line: a line whose pixels were read before
  // takes that reading, a new one is read and remembered, and the lines read before a
  // cancel stay remembered. Null: the picture is read at once. It must outlive the call,
  // and only one recognition at a time may use it.
  RecognizedLineMemory* lineMemory = nullptr;
};

// The error of a recognition ended by its cancel flag.
inline constexpr const char* kTextRecognitionCancelled = "text recognition was cancelled";

class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  // Every line of the picture, in the recognizer's reading order. `languages` are language
  // identifiers in order of preference ("en-US", "ja", "zh-Hans"); empty means English. The
  // error, a sentence, names an identifier that is unknown or whose data is missing.
  virtual Result<std::vector<RecognizedLine>> recognize(
      const RgbaImage& image, const std::vector<std::string>& languages) = 0;
  // The same with options. A recognition whose cancel flag is raised before it ends answers
  // kTextRecognitionCancelled. This form takes the options as far as it can: the flag is
  // looked at before and after recognize(), and the line memory is not used; recognizers
  // that can stop midway or read line by line override it.
  virtual Result<std::vector<RecognizedLine>> recognizeWithOptions(
      const RgbaImage& image, const std::vector<std::string>& languages,
      const TextRecognitionOptions& options) {
    if (options.cancel != nullptr && options.cancel->load()) return Error{kTextRecognitionCancelled};
    Result<std::vector<RecognizedLine>> lines = recognize(image, languages);
    if (options.cancel != nullptr && options.cancel->load()) return Error{kTextRecognitionCancelled};
    return lines;
  }
};

// The process's text recognizer: tesseract, from the imaging module. When the module cannot
// be loaded, a recognizer whose every answer is that error.
TextRecognizer& processTextRecognizer();

}  // namespace orvanel::platform
