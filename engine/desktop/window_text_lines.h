// Recognised lines of the screen cut where they pass from one window into another: a line
// of text on screen never crosses a window's edge, though a recognizer may join level
// labels of windows side by side.
#pragma once

#include <span>
#include <vector>

#include "platform/geometry/geometry.h"
#include "platform/recognition/text_recognizer.h"

namespace orvanel::engine {

// The lines of a picture that shows exactly `bounds` (screen points), with each line cut
// into runs of consecutive words that lie in the same region of the screen. A word lies in
// the first of `frames` (window frames in screen points, front to back) that holds the
// middle of its box, or behind every window: the desktop, one region of its own. Each run
// becomes a line of its own, made by lineOfWords (line_of_words.h), in its line's place
// and in reading order. A line without words, whose words all lie in one region, or whose
// words are not found in its text stays exactly as it is.
std::vector<platform::RecognizedLine> linesWithinWindows(std::vector<platform::RecognizedLine> lines,
                                                         const platform::Rect& bounds,
                                                         std::span<const platform::Rect> frames);

}  // namespace orvanel::engine
