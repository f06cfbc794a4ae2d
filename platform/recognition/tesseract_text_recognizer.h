// TextRecognizer backed by tesseract 5, with the settings of the `tesseract` program's
// defaults (automatic page segmentation, default engine mode).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/recognition/text_recognizer.h"

namespace tesseract {
class TessBaseAPI;
}

namespace orvanel::platform {

// The tesseract language of an identifier: the identifier itself, then with its last
// "-" part removed, looked up in a fixed table (en eng, de deu, fr fra, es spa, it ita,
// pt por, nl nld, ja jpn, ko kor, ru rus, zh-Hans chi_sim, zh-Hant chi_tra, zh chi_sim).
// Nothing for an identifier the table does not know.
std::optional<std::string> tesseractLanguage(const std::string& identifier);

class TesseractTextRecognizer final : public TextRecognizer {
 public:
  TesseractTextRecognizer();
  ~TesseractTextRecognizer() override;
  TesseractTextRecognizer(const TesseractTextRecognizer&) = delete;
  TesseractTextRecognizer& operator=(const TesseractTextRecognizer&) = delete;

  // Loads tesseract for a language list at its first use and keeps it for the life of
  // the recognizer. Tesseract's diagnostics go to /dev/null, never to standard output.
  Result<std::vector<RecognizedLine>> recognize(const RgbaImage& image,
                                                const std::vector<std::string>& languages) override;

 private:
  std::map<std::string, std::unique_ptr<tesseract::TessBaseAPI>> engines_;
};

// The process's one tesseract recognizer, created at the first call.
TextRecognizer& tesseractTextRecognizer();

}  // namespace orvanel::platform
