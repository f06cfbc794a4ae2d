// Case mapping and character boundaries through ICU's C interfaces, with ASCII shortcuts.
#include "base/unicode_text.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/ubrk.h>
#include <unicode/ucasemap.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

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

std::string lowercased(std::string_view text) {
  std::string out(text);
  if (isAscii(text)) {
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
  if (U_FAILURE(status)) return out;
  // Full lowercase mapping can grow a string (one code point to up to three).
  std::string lowered(text.size() * 3 + 4, '\0');
  status = U_ZERO_ERROR;
  const int32_t length =
      ucasemap_utf8ToLower(map.get(), lowered.data(), static_cast<int32_t>(lowered.size()),
                           text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return out;
  lowered.resize(static_cast<std::size_t>(length));
  return lowered;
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

std::string nfcNormalized(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
  // Most text is already in NFC: checking is cheaper than rebuilding it.
  if (nfc->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(text);
  status = U_ZERO_ERROR;
  std::string normalized;
  icu::StringByteSink<std::string> sink(&normalized);
  nfc->normalizeUTF8(0, piece, sink, nullptr, status);
  return U_FAILURE(status) ? std::string(text) : normalized;
}

std::string_view trimmedWhiteSpace(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, start, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace orvanel
