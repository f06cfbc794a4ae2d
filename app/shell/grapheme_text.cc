// Grapheme clusters through ICU's character break iterator.
#include "app/shell/grapheme_text.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace orvanel::app::shell {
namespace {

// The UTF-16 offsets of every cluster boundary of `text`, the end included.
std::vector<int32_t> clusterBounds(const icu::UnicodeString& text) {
  std::vector<int32_t> bounds;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !iterator) {
    // Without the iterator, count code points.
    for (int32_t index = 0; index < text.length(); index = text.moveIndex32(index, 1)) bounds.push_back(index);
    // The end is added so that this list has the iterator's shape, one entry more than there are
    // characters; empty text gives just 0.
    bounds.push_back(text.length());
    return bounds;
  }
  iterator->setText(text);
  // For "abc" this collects 0, 1, 2 and 3: the start, the inner boundaries and the end.
  for (int32_t bound = iterator->first(); bound != icu::BreakIterator::DONE; bound = iterator->next()) {
    bounds.push_back(bound);
  }
  return bounds;
}

}  // namespace

std::size_t characterCount(const std::string& text) {
  const std::vector<int32_t> bounds = clusterBounds(icu::UnicodeString::fromUTF8(text));
  // Characters lie between neighbouring bounds, so the four bounds of "abc" count as 3.
  return bounds.empty() ? 0 : bounds.size() - 1;
}

std::string shortenToCharacters(const std::string& text, std::size_t limit, std::size_t keep) {
  const icu::UnicodeString wide = icu::UnicodeString::fromUTF8(text);
  const std::vector<int32_t> bounds = clusterBounds(wide);
  const std::size_t count = bounds.empty() ? 0 : bounds.size() - 1;
  // With limit 5 and keep 3, "abcde" stays whole while "abcdef" becomes "abc" and the ellipsis.
  if (count <= limit) return text;
  std::string shortened;
  // Cutting at a cluster boundary never splits a character. The index is unchecked: keep must not
  // exceed count, which holds here whenever keep is at most limit.
  wide.tempSubString(0, bounds[keep]).toUTF8String(shortened);
  return shortened + "\u2026";
}

}  // namespace orvanel::app::shell
