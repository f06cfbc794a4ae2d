// Case mapping, normalization and character boundaries through ICU, with ASCII shortcuts.
#include "base/unicode_text.h"

#include <unicode/ubrk.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "base/icu_units.h"
#include "base/utf8.h"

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

namespace {

// A character break iterator over the UTF-8 text, or nothing when ICU cannot make one.
struct CharacterBreaks {
  std::unique_ptr<UText, TextCloser> text;
  std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator;
};

std::optional<CharacterBreaks> characterBreaks(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  CharacterBreaks breaks;
  breaks.text.reset(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
  if (U_FAILURE(status)) return std::nullopt;
  breaks.iterator.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
  if (U_FAILURE(status)) return std::nullopt;
  ubrk_setUText(breaks.iterator.get(), breaks.text.get(), &status);
  if (U_FAILURE(status)) return std::nullopt;
  return breaks;
}

}  // namespace

std::size_t graphemePrefixLength(std::string_view text, std::int64_t count) {
  if (count < 1) return 0;
  if (static_cast<std::uint64_t>(count) >= text.size()) return text.size();
  // In ASCII every byte is a character of its own, except CR LF, which is one.
  if (isAscii(text) && text.find("\r\n") == std::string_view::npos) {
    return static_cast<std::size_t>(count);
  }
  // Where ICU cannot help, keeping the text whole is safer than cutting inside a character.
  std::optional<CharacterBreaks> breaks = characterBreaks(text);
  if (!breaks) return text.size();
  std::int32_t boundary = ubrk_first(breaks->iterator.get());
  for (std::int64_t taken = 0; taken < count; ++taken) {
    const std::int32_t next = ubrk_next(breaks->iterator.get());
    if (next == UBRK_DONE) return text.size();
    boundary = next;
  }
  // Over a UTF-8 UText the boundaries are byte offsets.
  return static_cast<std::size_t>(boundary);
}

std::string firstCharacters(std::string_view text, std::size_t count) {
  const auto limit = static_cast<std::int64_t>(std::min<std::size_t>(count, INT64_MAX));
  if (!isValidUtf8(text)) {
    std::string repaired = validUtf8(text);
    repaired.resize(graphemePrefixLength(repaired, limit));
    return repaired;
  }
  return std::string(text.substr(0, graphemePrefixLength(text, limit)));
}

std::size_t graphemeCount(std::string_view text) {
  if (isAscii(text)) {
    std::size_t pairs = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string_view::npos;
         at = text.find("\r\n", at + 2)) {
      ++pairs;
    }
    return text.size() - pairs;
  }
  std::optional<CharacterBreaks> breaks = characterBreaks(text);
  if (!breaks) return text.size();
  std::size_t count = 0;
  ubrk_first(breaks->iterator.get());
  while (ubrk_next(breaks->iterator.get()) != UBRK_DONE) ++count;
  return count;
}

std::vector<std::string_view> graphemeClusters(std::string_view text) {
  std::vector<std::string_view> clusters;
  if (text.empty()) return clusters;
  std::optional<CharacterBreaks> breaks = characterBreaks(text);
  // Without ICU the text stays one piece rather than being cut inside a character.
  if (!breaks) return {text};
  std::int32_t start = ubrk_first(breaks->iterator.get());
  for (std::int32_t end = ubrk_next(breaks->iterator.get()); end != UBRK_DONE;
       start = end, end = ubrk_next(breaks->iterator.get())) {
    clusters.push_back(text.substr(static_cast<std::size_t>(start),
                                   static_cast<std::size_t>(end - start)));
  }
  return clusters;
}

std::u16string utf16Units(std::string_view text) {
  const std::string valid = validUtf8(text);
  std::u16string units;
  for (std::size_t i = 0; i < valid.size();) {
    const std::size_t length = utf8SequenceLength(valid, i);
    const auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(valid[i + k])); };
    char32_t c = 0;
    if (length == 1) c = byte(0);
    if (length == 2) c = ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    if (length == 3) c = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    if (length == 4) {
      c = ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
          (byte(3) & 0x3F);
    }
    if (c >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(c));
    }
    i += length == 0 ? 1 : length;
  }
  return units;
}

std::string utf8FromUnits(std::u16string_view units) {
  std::string text;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      appendUtf8(text, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                           (static_cast<char32_t>(units[i + 1]) - 0xDC00));
      ++i;
    } else {
      appendUtf8(text, unit);  // a lone surrogate becomes U+FFFD
    }
  }
  return text;
}

namespace {

// NFC of valid UTF-8 that is not ASCII.
std::string nfcOfValid(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return std::string(text);
  const std::u16string units = utf16Units(text);
  const auto size = static_cast<int32_t>(units.size());
  // Most text is already in NFC: checking is cheaper than rebuilding it.
  if (unorm2_isNormalized(nfc, units.data(), size, &status) && U_SUCCESS(status)) {
    return std::string(text);
  }
  const std::optional<std::u16string> normalized = icuUnits(
      [&](UChar* out, int32_t capacity, UErrorCode* error) {
        return unorm2_normalize(nfc, units.data(), size, out, capacity, error);
      },
      units.size() + units.size() / 2 + 4);
  return normalized ? utf8FromUnits(*normalized) : std::string(text);
}

}  // namespace

std::string nfcNormalized(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  if (isValidUtf8(text)) return nfcOfValid(text);
  // A byte that is not part of a UTF-8 sequence stays as it is and, like a character that
  // never composes, bounds the normalization of the runs on either side.
  std::string out;
  std::size_t run = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = utf8SequenceLength(text, at);
    if (length > 0) {
      at += length;
      continue;
    }
    out += nfcOfValid(text.substr(run, at - run));
    out += text[at];
    run = ++at;
  }
  return out + nfcOfValid(text.substr(run));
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
