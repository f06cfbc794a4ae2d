// Recognised lines cut at window edges. A word is placed by the middle of its box, so a
// word whose box overhangs a window's edge by a few pixels stays with the window it is in.
#include "engine/desktop/window_text_lines.h"

#include <cstddef>
#include <optional>
#include <utility>

#include "engine/desktop/screen_image.h"
#include "platform/recognition/line_of_words.h"

namespace orvanel::engine {
namespace {

// The index of the frontmost frame that holds `point`; frames.size() for the desktop.
std::size_t regionAt(double x, double y, std::span<const platform::Rect> frames) {
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const platform::Rect& frame = frames[i];
    if (x >= frame.x && x < frame.x + frame.width && y >= frame.y && y < frame.y + frame.height) return i;
  }
  return frames.size();
}

// The runs of `line` as lines of their own; empty when the line stays as it is.
std::vector<platform::RecognizedLine> runsOf(const platform::RecognizedLine& line, const platform::Rect& bounds,
                                             std::span<const platform::Rect> frames) {
  std::vector<std::size_t> regions;
  for (const platform::RecognizedWord& word : line.words) {
    const platform::Rect rect = screenRectOfBox(word.box, bounds);
    regions.push_back(regionAt(rect.x + rect.width / 2, rect.y + rect.height / 2, frames));
  }
  std::vector<platform::RecognizedLine> runs;
  for (std::size_t first = 0; first < regions.size();) {
    std::size_t last = first + 1;
    while (last < regions.size() && regions[last] == regions[first]) ++last;
    if (first == 0 && last == regions.size()) return {};
    std::optional<platform::RecognizedLine> run = platform::lineOfWords(line, first, last);
    if (!run) return {};
    runs.push_back(std::move(*run));
    first = last;
  }
  return runs;
}

}  // namespace

std::vector<platform::RecognizedLine> linesWithinWindows(std::vector<platform::RecognizedLine> lines,
                                                         const platform::Rect& bounds,
                                                         std::span<const platform::Rect> frames) {
  std::vector<platform::RecognizedLine> kept;
  kept.reserve(lines.size());
  for (platform::RecognizedLine& line : lines) {
    std::vector<platform::RecognizedLine> runs = runsOf(line, bounds, frames);
    if (runs.empty()) {
      kept.push_back(std::move(line));
      continue;
    }
    for (platform::RecognizedLine& run : runs) kept.push_back(std::move(run));
  }
  return kept;
}

}  // namespace orvanel::engine
