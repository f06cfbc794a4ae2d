// tesseract behind the TextRecognizer seam.
#include "platform/recognition/tesseract_text_recognizer.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <array>
#include <utility>

namespace orvanel::platform {
namespace {

constexpr std::array<std::pair<const char*, const char*>, 13> kLanguages = {{
    {"en", "eng"},
    {"de", "deu"},
    {"fr", "fra"},
    {"es", "spa"},
    {"it", "ita"},
    {"pt", "por"},
    {"nl", "nld"},
    {"ja", "jpn"},
    {"ko", "kor"},
    {"ru", "rus"},
    {"zh-Hans", "chi_sim"},
    {"zh-Hant", "chi_tra"},
    {"zh", "chi_sim"},
}};

std::optional<std::string> tableLanguage(const std::string& identifier) {
  for (const auto& [key, language] : kLanguages) {
    if (identifier == key) return std::string(language);
  }
  return std::nullopt;
}

struct TextDeleter {
  void operator()(char* text) const { delete[] text; }
};

}  // namespace

std::optional<std::string> tesseractLanguage(const std::string& identifier) {
  if (std::optional<std::string> language = tableLanguage(identifier)) return language;
  const std::size_t dash = identifier.rfind('-');
  if (dash == std::string::npos || dash == 0) return std::nullopt;
  return tesseractLanguage(identifier.substr(0, dash));
}

TesseractTextRecognizer::TesseractTextRecognizer() = default;
TesseractTextRecognizer::~TesseractTextRecognizer() {
  for (auto& [languages, engine] : engines_) engine->End();
}

Result<std::vector<RecognizedLine>> TesseractTextRecognizer::recognize(
    const RgbaImage& image, const std::vector<std::string>& identifiers) {
  std::string languages;
  for (const std::string& identifier : identifiers) {
    const std::optional<std::string> language = tesseractLanguage(identifier);
    if (!language) return Error{"text recognition does not support the language " + identifier};
    if (!languages.empty()) languages += "+";
    languages += *language;
  }
  if (languages.empty()) languages = "eng";

  auto found = engines_.find(languages);
  if (found == engines_.end()) {
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    const std::vector<std::string> names = {"debug_file"};
    const std::vector<std::string> values = {"/dev/null"};
    if (engine->Init(nullptr, languages.c_str(), tesseract::OEM_DEFAULT, nullptr, 0, &names,
                     &values, false) != 0) {
      engine->End();
      std::string requested;
      for (const std::string& identifier : identifiers) {
        requested += requested.empty() ? identifier : ", " + identifier;
      }
      if (requested.empty()) requested = "en";
      return Error{"text recognition data is not installed for " + requested + " (" + languages +
                   ")"};
    }
    engine->SetPageSegMode(tesseract::PSM_AUTO);
    found = engines_.emplace(languages, std::move(engine)).first;
  }
  tesseract::TessBaseAPI& engine = *found->second;

  std::vector<RecognizedLine> lines;
  if (image.width <= 0 || image.height <= 0) return lines;
  engine.SetImage(image.pixels.data(), static_cast<int>(image.width),
                  static_cast<int>(image.height), 4, static_cast<int>(image.width * 4));
  if (engine.Recognize(nullptr) != 0) {
    engine.Clear();
    return Error{"tesseract could not recognize the image"};
  }
  std::unique_ptr<tesseract::ResultIterator> iterator(engine.GetIterator());
  if (iterator) {
    do {
      std::unique_ptr<char, TextDeleter> raw(iterator->GetUTF8Text(tesseract::RIL_TEXTLINE));
      if (!raw) continue;
      std::string text(raw.get());
      // Tesseract ends every line with a line feed and a paragraph's last line with two.
      while (!text.empty() && text.back() == '\n') text.pop_back();
      // A line of blanks alone holds no word; the tesseract program prints none either.
      if (text.find_first_not_of(' ') == std::string::npos) continue;
      int left = 0, top = 0, right = 0, bottom = 0;
      if (!iterator->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
      RecognizedLine line;
      line.text = std::move(text);
      line.confidence = iterator->Confidence(tesseract::RIL_TEXTLINE) / 100.0f;
      line.box = normalizedBoxOfPixels(left, top, right, bottom, static_cast<double>(image.width),
                                       static_cast<double>(image.height));
      lines.push_back(std::move(line));
    } while (iterator->Next(tesseract::RIL_TEXTLINE));
  }
  engine.Clear();
  return lines;
}

TextRecognizer& tesseractTextRecognizer() {
  // Never destroyed: tesseract stays loaded until the process ends.
  static TesseractTextRecognizer* recognizer = new TesseractTextRecognizer();
  return *recognizer;
}

}  // namespace orvanel::platform
