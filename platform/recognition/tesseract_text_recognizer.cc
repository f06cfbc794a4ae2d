// tesseract behind the TextRecognizer seam.
#include "platform/recognition/tesseract_text_recognizer.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "base/sha256.h"
#include "platform/recognition/dark_areas.h"
#include "platform/recognition/inline_parallel_regions.h"
#include "platform/recognition/recognized_line_memory.h"
#include "platform/recognition/screen_text_scale.h"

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

// The margin tesseract itself leaves around a line it reads within a page.
constexpr int kLineMargin = 4;

// Tesseract's thresholding methods, by the number its "thresholding_method" takes: one
// threshold for the whole picture (Otsu's), or one per pixel's neighbourhood (Sauvola's).
constexpr const char* kOneThreshold = "0";
constexpr const char* kThresholdPerNeighbourhood = "2";

// The shortest side of a picture, or of the rectangle read in it, that tesseract thresholds
// by neighbourhood. Below it the neighbourhood's half is under 2 pixels, tesseract fails the
// reading, and the grey copy it made of the rectangle is never freed; such a rectangle is
// thresholded as a whole instead, as a light picture is.
constexpr std::int64_t kShortestNeighbourhoodSide = 7;

// The thresholding of a rectangle of `width` × `height` pixels in a picture whose large
// dark areas were turned light (`darkAreasTurned`) or not.
const char* thresholdingOf(bool darkAreasTurned, std::int64_t width, std::int64_t height) {
  return darkAreasTurned && std::min(width, height) >= kShortestNeighbourhoodSide ? kThresholdPerNeighbourhood
                                                                                  : kOneThreshold;
}

struct PixelBox {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};

// The part of the page tesseract reads for the line at `layout` whose text lies in `text`:
// the text's box, stretched up to the row's ascender line and down to its descender line
// where the text does not reach them, so that every line is read at the scale of its row
// and a line without tall letters is not read enlarged.
PixelBox rowBox(const tesseract::PageIterator& layout, PixelBox text) {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (!layout.Baseline(tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2)) return text;
  float rowHeight = 0, descenders = 0, ascenders = 0;
  layout.RowAttributes(&rowHeight, &descenders, &ascenders);
  const double middle = (text.left + text.right) / 2.0;
  const double baseline = x2 == x1 ? y1 : y1 + (y2 - y1) * (middle - x1) / (x2 - x1);
  // Image rows grow downwards: the row's top lies rowHeight + descenders above the baseline
  // and its bottom -descenders below it (descenders are negative).
  text.top = std::min(text.top, static_cast<int>(std::floor(baseline - (rowHeight + descenders))));
  text.bottom = std::max(text.bottom, static_cast<int>(std::floor(baseline - descenders)));
  return text;
}

// The key of a line's pixels in the line memory: the engine that reads it (a memory may be
// used with more than one), the box's size and a SHA-256 of every pixel in the box.
std::string lineKey(const std::string& engine, const RgbaImage& image, const PixelBox& box) {
  Sha256Stream digest;
  const std::int64_t size[2] = {box.right - box.left, box.bottom - box.top};
  digest.update(std::string_view(reinterpret_cast<const char*>(size), sizeof size));
  const std::size_t rowBytes = static_cast<std::size_t>(box.right - box.left) * 4;
  for (int row = box.top; row < box.bottom; ++row) {
    const std::uint8_t* start = image.pixels.data() + (static_cast<std::size_t>(row) * image.width + box.left) * 4;
    digest.update(std::string_view(reinterpret_cast<const char*>(start), rowBytes));
  }
  return engine + "\n" + digest.hexDigest();
}

// Reads the picture set on `engine` line by line: tesseract's layout finds the text lines,
// then each line is read alone, as a raw line, from the original pixels of its row's box
// and tesseract's margin around it, which is what tesseract reads for a line of a page. A
// line whose pixels the memory holds takes the remembered reading. `darkAreasTurned`: the
// picture is thresholded by neighbourhood where a rectangle is large enough for it.
Result<std::vector<RecognizedLine>> readLineByLine(tesseract::TessBaseAPI& engine, const std::string& engineKey,
                                                   const RgbaImage& image, bool darkAreasTurned,
                                                   const TextRecognitionOptions& options) {
  const auto cancelled = [&] { return options.cancel != nullptr && options.cancel->load(); };
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  if (image.pixels.size() < static_cast<std::size_t>(image.width * image.height * 4))
    return Error{"the picture has fewer pixels than its size"};
  // Each line's text box, which the answer gives, and the box of its row, which is read.
  std::vector<std::pair<PixelBox, PixelBox>> boxes;
  {
    const std::unique_ptr<tesseract::PageIterator> layout(engine.AnalyseLayout());
    if (layout) {
      do {
        PixelBox box;
        if (layout->BoundingBox(tesseract::RIL_TEXTLINE, &box.left, &box.top, &box.right, &box.bottom))
          boxes.emplace_back(box, rowBox(*layout, box));
      } while (layout->Next(tesseract::RIL_TEXTLINE));
    }
  }
  // The page mode comes back however the reading ends (the caller lets the page go).
  struct PageModeBack {
    tesseract::TessBaseAPI& engine;
    ~PageModeBack() { engine.SetPageSegMode(tesseract::PSM_AUTO); }
  } pageModeBack{engine};
  engine.SetPageSegMode(tesseract::PSM_RAW_LINE);
  RecognizedLineMemory& memory = *options.lineMemory;
  std::vector<RecognizedLine> lines;
  for (const auto& [found, row] : boxes) {
    if (cancelled()) return Error{kTextRecognitionCancelled};
    const PixelBox read{std::max(0, row.left - kLineMargin), std::max(0, row.top - kLineMargin),
                        std::min(width, row.right + kLineMargin),
                        std::min(height, row.bottom + kLineMargin)};
    if (read.right <= read.left || read.bottom <= read.top) continue;
    const std::string key = lineKey(engineKey, image, read);
    std::optional<RecognizedLineMemory::Reading> reading = memory.find(key);
    if (!reading) {
      engine.SetRectangle(read.left, read.top, read.right - read.left, read.bottom - read.top);
      engine.SetVariable("thresholding_method",
                         thresholdingOf(darkAreasTurned, read.right - read.left, read.bottom - read.top));
      tesseract::ETEXT_DESC monitor;
      if (options.cancel != nullptr) {
        monitor.cancel = &recognitionCancelRequested;
        monitor.cancel_this = const_cast<std::atomic<bool>*>(options.cancel);
      }
      const int recognized = engine.Recognize(options.cancel != nullptr ? &monitor : nullptr);
      // A line cut short by the flag is not a reading: it is neither kept nor answered.
      if (cancelled()) return Error{kTextRecognitionCancelled};
      if (recognized != 0) return Error{"tesseract could not recognize the image"};
      std::unique_ptr<char, TextDeleter> raw(engine.GetUTF8Text());
      std::string text = raw ? std::string(raw.get()) : std::string();
      // One raw line: tesseract's line feeds end it, and none belongs inside it.
      while (!text.empty() && text.back() == '\n') text.pop_back();
      std::replace(text.begin(), text.end(), '\n', ' ');
      if (text.find_first_not_of(' ') == std::string::npos) text.clear();
      reading = RecognizedLineMemory::Reading{std::move(text), engine.MeanTextConf() / 100.0f};
      memory.remember(key, *reading);
    }
    if (reading->text.empty()) continue;
    RecognizedLine line;
    line.text = std::move(reading->text);
    line.confidence = reading->confidence;
    line.box = normalizedBoxOfPixels(found.left, found.top, found.right, found.bottom, static_cast<double>(image.width),
                                     static_cast<double>(image.height));
    lines.push_back(std::move(line));
  }
  return lines;
}

// The words of the line at `line` with their boxes and confidences, the iterator left where
// it was. A word whose text is not found in the line's text after the word before is left
// out, so every word kept lies in the text in order.
std::vector<RecognizedWord> wordsOfLine(const tesseract::ResultIterator& line, const std::string& lineText,
                                        const RgbaImage& image) {
  std::vector<RecognizedWord> words;
  tesseract::ResultIterator word(line);
  std::size_t from = 0;
  do {
    std::unique_ptr<char, TextDeleter> raw(word.GetUTF8Text(tesseract::RIL_WORD));
    if (!raw || *raw == '\0') continue;
    std::string text(raw.get());
    const std::size_t at = lineText.find(text, from);
    if (at == std::string::npos) continue;
    from = at + text.size();
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!word.BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
    // On the scale of the line's: tesseract gives a line the mean of its words' confidences.
    words.push_back(RecognizedWord{std::move(text),
                                   normalizedBoxOfPixels(left, top, right, bottom, static_cast<double>(image.width),
                                                         static_cast<double>(image.height)),
                                   word.Confidence(tesseract::RIL_WORD) / 100.0f});
  } while (!word.IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) &&
           word.Next(tesseract::RIL_WORD));
  return words;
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
  // Tesseract's regions then run on that thread without the runtime's team at all.
  runTesseractRegionsInline();
}
TesseractTextRecognizer::~TesseractTextRecognizer() {
  for (auto& [languages, engine] : engines_) engine->End();
}

Result<std::vector<RecognizedLine>> TesseractTextRecognizer::recognize(
    const RgbaImage& image, const std::vector<std::string>& identifiers) {
  return recognizeWithOptions(image, identifiers, TextRecognitionOptions{});
}

Result<std::vector<RecognizedLine>> TesseractTextRecognizer::recognizeWithOptions(
    const RgbaImage& capture, const std::vector<std::string>& identifiers,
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
  if (capture.width <= 0 || capture.height <= 0) return lines;
  // A screen with a dark area as large as a window is read with its large dark areas turned
  // light, so that every text on it reads dark on light, and thresholded by each pixel's
  // neighbourhood (Sauvola's method): one threshold for the whole picture would split the
  // light desktop from the windows' lighter or darker ground rather than the letters from
  // either. A light screen is read as it is, with tesseract's one threshold.
  const std::optional<RgbaImage> lightened = darkAreasInverted(capture);
  const RgbaImage& source = lightened ? *lightened : capture;
  // Screen text is read enlarged; boxes are relative to the picture, so they stay in place.
  const int scale = recognitionScale(source.width, source.height);
  const RgbaImage enlarged = scale > 1 ? enlargedImage(source, scale) : RgbaImage{};
  const RgbaImage& image = scale > 1 ? enlarged : source;
  // The engine is left as the next reading expects it however this one ends: one threshold,
  // and no page, so that nothing tesseract made of this picture outlives the call.
  struct PageBack {
    tesseract::TessBaseAPI& engine;
    ~PageBack() {
      engine.SetVariable("thresholding_method", kOneThreshold);
      engine.Clear();
    }
  } pageBack{engine};
  engine.SetVariable("thresholding_method", thresholdingOf(lightened.has_value(), image.width, image.height));
  engine.SetImage(image.pixels.data(), static_cast<int>(image.width),
                  static_cast<int>(image.height), 4, static_cast<int>(image.width * 4));
  if (options.lineMemory != nullptr) return readLineByLine(engine, key, image, lightened.has_value(), options);
  tesseract::ETEXT_DESC monitor;
  if (options.cancel != nullptr) {
    monitor.cancel = &recognitionCancelRequested;
    monitor.cancel_this = const_cast<std::atomic<bool>*>(options.cancel);
  }
  const int recognized = engine.Recognize(options.cancel != nullptr ? &monitor : nullptr);
  // A cancelled page may come back with the words read so far, or as a failure.
  if (cancelled()) return Error{kTextRecognitionCancelled};
  if (recognized != 0) return Error{"tesseract could not recognize the image"};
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
      line.words = wordsOfLine(*iterator, line.text, image);
      lines.push_back(std::move(line));
    } while (iterator->Next(tesseract::RIL_TEXTLINE));
  }
  return lines;
}

TextRecognizer& tesseractTextRecognizer() {
  // Never destroyed: tesseract stays loaded until the process ends.
  static TesseractTextRecognizer* recognizer = new TesseractTextRecognizer();
  return *recognizer;
}

}  // namespace orvanel::platform
