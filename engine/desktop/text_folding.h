// Unicode text normalisation for comparing names typed by a user with names read from the
// screen. Backed by ICU; its objects are made once per process, at the first call that
// needs them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/unicode_text.h"

namespace orvanel::engine {

// The search key of a name: the twelve invisible direction and format marks (U+200E,
// U+200F, U+202A..U+202E, U+2066..U+2069, U+FEFF) removed, Unicode White_Space trimmed at
// both ends, then case, diacritics (nonspacing marks after canonical decomposition) and
// width forms folded, and the result recomposed (NFC). Case folding is full folding; the
// Turkic dotted and dotless i fold specially only when the default locale's language is tr
// or az. White space inside the text is kept as it is.
std::string appSearchKey(std::string_view text);

// appSearchKey without the trimming: white space at either end is kept, so a key of blanks
// is found only inside texts that hold those blanks.
std::string untrimmedSearchKey(std::string_view text);

// appSearchKey, then every run of white space (line breaks included) made one U+0020.
std::string collapsedSemanticText(std::string_view text);

// The text without Unicode White_Space at either end.
std::string trimmedWhiteSpace(std::string_view text);

// ICU's full case folding (default, not Turkic), then NFC: the form in which one text is
// looked for inside another regardless of case.
std::string caseFolded(std::string_view text);

// True when the two texts are equal after NFC; case and blanks still count.
bool sameUnicodeText(std::string_view a, std::string_view b);

struct BoundedText {
  std::string text;
  bool truncated = false;
};

// At most `limit` user-perceived characters (extended grapheme clusters) of the text;
// `truncated` tells whether any were cut. No marker is added. A limit below 0 counts as 0.
BoundedText firstGraphemes(std::string_view text, std::int64_t limit);

}  // namespace orvanel::engine
