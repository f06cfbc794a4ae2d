// Words back into a line: text from the line's own, box and confidence from the words'.
#include "platform/recognition/line_of_words.h"

#include <algorithm>
#include <string>

namespace orvanel::platform {

NormalizedBox boxAroundWords(std::span<const RecognizedWord> words) {
  if (words.empty()) return NormalizedBox{};
  double left = words.front().box.x, bottom = words.front().box.y;
  double right = left + words.front().box.width, top = bottom + words.front().box.height;
  for (const RecognizedWord& word : words.subspan(1)) {
    left = std::min(left, word.box.x);
    bottom = std::min(bottom, word.box.y);
    right = std::max(right, word.box.x + word.box.width);
    top = std::max(top, word.box.y + word.box.height);
  }
  return NormalizedBox{left, bottom, right - left, top - bottom};
}

std::optional<RecognizedLine> lineOfWords(const RecognizedLine& line, std::size_t first, std::size_t last) {
  if (first >= last || last > line.words.size()) return std::nullopt;
  // Where the range's words lie in the text, found as the recognizer placed them: each
  // after the one before, from the line's first word on.
  std::size_t from = 0, start = 0;
  for (std::size_t i = 0; i < last; ++i) {
    const std::string& text = line.words[i].text;
    const std::size_t at = line.text.find(text, from);
    if (text.empty() || at == std::string::npos) return std::nullopt;
    if (i == first) start = at;
    from = at + text.size();
  }
  const std::span<const RecognizedWord> words = std::span(line.words).subspan(first, last - first);
  double confidence = 0;
  for (const RecognizedWord& word : words) confidence += word.confidence;
  RecognizedLine made;
  made.text = line.text.substr(start, from - start);
  made.confidence = static_cast<float>(confidence / static_cast<double>(words.size()));
  made.box = boxAroundWords(words);
  made.words.assign(words.begin(), words.end());
  return made;
}

}  // namespace orvanel::platform
