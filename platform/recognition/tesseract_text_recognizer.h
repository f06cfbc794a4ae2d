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

// Recognition runs on the caller's thread alone: making a recognizer keeps tesseract from
// starting threads of its own for the rest of the process. A recognizer is not safe to use
// from two threads at once.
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
  // Without language correction tesseract is loaded without its system and frequency word
  // lists (load_system_dawg and load_freq_dawg off, settings tesseract takes only when it
  // starts), so each language list has one instance per setting. The cancel flag is asked
  // by tesseract's progress monitor as it reads words. With a line memory, tesseract's
  // layout finds the text lines and each is read alone as a raw line from its row's box
  // (the text's box reaching at least the row's ascender and descender lines) and a margin
  // of 4 pixels, which is what tesseract cuts out for a line of a page; the memory's key is
  // the instance and a SHA-256 of those pixels.
  Result<std::vector<RecognizedLine>> recognizeWithOptions(
      const RgbaImage& image, const std::vector<std::string>& languages,
      const TextRecognitionOptions& options) override;

 private:
  // Keyed by the tesseract language list, with "|plain" for an instance without word lists.
  std::map<std::string, std::unique_ptr<tesseract::TessBaseAPI>> engines_;
};

// The process's one tesseract recognizer, created at the first call.
TextRecognizer& tesseractTextRecognizer();

}  // namespace orvanel::platform
