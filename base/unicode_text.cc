// Case mapping and character boundaries through ICU's C interfaces, with ASCII shortcuts.
#include "base/unicode_text.h"

#include <unicode/ubrk.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/utext.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace orvanel {
namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};
struct BreakIteratorCloser {
  void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
struct TextCloser {
  void operator()(UText* text) const { utext_close(text); }
};

}  // namespace

bool isAscii(std::string_view text) {
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  // Eight bytes at a time: source scans call this on every line.
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    if (word & 0x8080808080808080ULL) return false;
  }
  for (; i < size; ++i) {
    if (static_cast<unsigned char>(data[i]) >= 0x80) return false;
  }
  return true;
}

namespace {

// Full case mapping in the root locale; a mapping ICU cannot make keeps the text.
std::string caseMapped(std::string_view text, bool upper) {
  std::string out(text);
  if (isAscii(text)) {
    for (char& c : out) {
      if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
  if (U_FAILURE(status)) return out;
  // Full case mapping can grow a string (one code point to up to three).
  std::string mapped(text.size() * 3 + 4, '\0');
  status = U_ZERO_ERROR;
  const auto convert = upper ? ucasemap_utf8ToUpper : ucasemap_utf8ToLower;
  const int32_t length = convert(map.get(), mapped.data(), static_cast<int32_t>(mapped.size()),
                                 text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return out;
  mapped.resize(static_cast<std::size_t>(length));
  return mapped;
}

}  // namespace

std::string lowercased(std::string_view text) { return caseMapped(text, false); }

std::string uppercased(std::string_view text) { return caseMapped(text, true); }

std::vector<std::string_view> whiteSpaceSeparatedWords(std::string_view text) {
  std::vector<std::string_view> words;
  const auto length = static_cast<std::int64_t>(text.size());
  std::int64_t start = -1;  // the offset where the current word began, -1 between words
  std::int64_t at = 0;
  while (at < length) {
    const std::int64_t here = at;
    UChar32 c;
    U8_NEXT(text.data(), at, length, c);
    const bool space = c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
    if (space && start >= 0) {
      words.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(here - start)));
      start = -1;
    } else if (!space && start < 0) {
      start = here;
    }
  }
  if (start >= 0) words.push_back(text.substr(static_cast<std::size_t>(start)));
  return words;
}

std::size_t graphemePrefixLength(std::string_view text, std::int64_t count) {
  if (count < 1) return 0;
  if (static_cast<std::uint64_t>(count) >= text.size()) return text.size();
  // In ASCII every byte is a character of its own, except CR LF, which is one.
  if (isAscii(text) && text.find("\r\n") == std::string_view::npos) {
    return static_cast<std::size_t>(count);
  }
  // Where ICU cannot help, keeping the text whole is safer than cutting inside a character.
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
  // Over a UTF-8 UText the boundaries are byte offsets.
  return static_cast<std::size_t>(boundary);
}

}  // namespace orvanel
