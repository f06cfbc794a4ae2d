// Walks character boundaries with ICU's break iterator directly over the UTF-8 bytes, so
// boundary positions are byte offsets into the original text.
#include "knowledge/model/grapheme_clusters.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>

namespace orvanel::knowledge {
namespace {

struct BreakIteratorCloser {
  void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
struct TextCloser {
  void operator()(UText* text) const { utext_close(text); }
};

// Byte length of the first `count` clusters; the text's size when ICU is unavailable,
// which keeps the text whole rather than cutting it inside a character.
std::size_t clusterPrefixBytes(std::string_view text, std::int64_t count) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, TextCloser> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
  if (U_FAILURE(status)) return text.size();
  std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator(
      ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
  if (U_FAILURE(status)) return text.size();
  ubrk_setUText(iterator.get(), utext.get(), &status);
  if (U_FAILURE(status)) return text.size();
  std::int32_t boundary = ubrk_first(iterator.get());
  for (std::int64_t taken = 0; taken < count; ++taken) {
    const std::int32_t next = ubrk_next(iterator.get());
    if (next == UBRK_DONE) return text.size();
    boundary = next;
  }
  return static_cast<std::size_t>(boundary);
}

}  // namespace

std::string leadingGraphemeClusters(std::string_view text, std::int64_t count) {
  if (count < 1) return "";
  if (static_cast<std::uint64_t>(count) >= text.size()) return std::string(text);
  return std::string(text.substr(0, clusterPrefixBytes(text, count)));
}

}  // namespace orvanel::knowledge
