// tesseract behind the TextRecognizer seam.
#include "platform/recognition/tesseract_text_recognizer.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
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

// tesseract's cancel callback: the recognition's flag, raised or not.
bool recognitionCancelRequested(void* flag, int /*words*/) {
  return static_cast<const std::atomic<bool>*>(flag)->load();
}

}  // namespace

std::optional<std::string> tesseractLanguage(const std::string& identifier) {
  if (std::optional<std::string> language = tableLanguage(identifier)) return language;
  const std::size_t dash = identifier.rfind('-');
  if (dash == std::string::npos || dash == 0) return std::nullopt;
  return tesseractLanguage(identifier.substr(0, dash));
}

TesseractTextRecognizer::TesseractTextRecognizer() {
  // Tesseract splits its network over OpenMP threads that spin while they wait. On a busy
  // machine they fight each other and every other process for the cores, and one line of
  // text then takes ten times as long as it does on a single thread. No parallel region
  // of this process gets more than the thread that enters it.
  omp_set_max_active_levels(0);
}
TesseractTextRecognizer::~TesseractTextRecognizer() {
  for (auto& [languages, engine] : engines_) engine->End();
}

Result<std::vector<RecognizedLine>> TesseractTextRecognizer::recognize(
    const RgbaImage& image, const std::vector<std::string>& identifiers) {
  return recognizeWithOptions(image, identifiers, TextRecognitionOptions{});
}

Result<std::vector<RecognizedLine>> TesseractTextRecognizer::recognizeWithOptions(
    const RgbaImage& image, const std::vector<std::string>& identifiers,
    const TextRecognitionOptions& options) {
  std::string languages;
  for (const std::string& identifier : identifiers) {
    const std::optional<std::string> language = tesseractLanguage(identifier);
    if (!language) return Error{"text recognition does not support the language " + identifier};
    if (!languages.empty()) languages += "+";
    languages += *language;
  }
  if (languages.empty()) languages = "eng";

  const std::string key = options.languageCorrection ? languages : languages + "|plain";
  auto found = engines_.find(key);
  if (found == engines_.end()) {
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    std::vector<std::string> names = {"debug_file"};
    std::vector<std::string> values = {"/dev/null"};
    if (!options.languageCorrection) {
      names.insert(names.end(), {"load_system_dawg", "load_freq_dawg"});
      values.insert(values.end(), {"0", "0"});
    }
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
    found = engines_.emplace(key, std::move(engine)).first;
  }
  tesseract::TessBaseAPI& engine = *found->second;

  const auto cancelled = [&] { return options.cancel != nullptr && options.cancel->load(); };
  if (cancelled()) return Error{kTextRecognitionCancelled};
  std::vector<RecognizedLine> lines;
  if (image.width <= 0 || image.height <= 0) return lines;
  engine.SetImage(image.pixels.data(), static_cast<int>(image.width),
                  static_cast<int>(image.height), 4, static_cast<int>(image.width * 4));
  tesseract::ETEXT_DESC monitor;
  if (options.cancel != nullptr) {
    monitor.cancel = &recognitionCancelRequested;
    monitor.cancel_this = const_cast<std::atomic<bool>*>(options.cancel);
  }
  const int recognized = engine.Recognize(options.cancel != nullptr ? &monitor : nullptr);
  // A cancelled page may come back with the words read so far, or as a failure.
  if (cancelled()) {
    engine.Clear();
    return Error{kTextRecognitionCancelled};
  }
  if (recognized != 0) {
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
