// A recognised line made again of some of its words: the one place where words become a line.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "platform/recognition/normalized_box.h"
#include "platform/recognition/text_recognizer.h"

namespace orvanel::platform {

// The smallest box that holds every one of `words`; an empty box when there are none.
NormalizedBox boxAroundWords(std::span<const RecognizedWord> words);

// The line made of the words [first, last) of `line`: its text runs in `line.text` from the
// first word's start to the last word's end (what lies between them kept as it is), its box
// holds those words, its confidence is the mean of theirs, and its words are those words.
// Nothing when the range is empty or beyond the words, or when a word is not found in the
// line's text after the one before (a line that breaks RecognizedLine's promise).
std::optional<RecognizedLine> lineOfWords(const RecognizedLine& line, std::size_t first, std::size_t last);

}  // namespace orvanel::platform
