// Decoding without ICU converters: the rules are few and exact, and a converter's
// substitution of bad sequences is exactly what must not happen here.
#include "engine/chat/chat_text.h"

#include "base/utf8.h"

namespace orvanel::engine {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

std::optional<std::string> decodeUtf16(std::string_view bytes) {
  bool bigEndian = false;
  if (bytes.size() >= 2) {
    const auto first = static_cast<unsigned char>(bytes[0]);
    const auto second = static_cast<unsigned char>(bytes[1]);
    if (first == 0xFE && second == 0xFF) {
      bigEndian = true;
      bytes.remove_prefix(2);
    } else if (first == 0xFF && second == 0xFE) {
      bytes.remove_prefix(2);
    }
  }
  // Each later read takes two bytes from an even index, so this check is also what keeps `unit`
  // inside the view. Dropping a two-byte mark above leaves the parity unchanged.
  if (bytes.size() % 2 != 0) return std::nullopt;
  const auto unit = [&](std::size_t index) -> char16_t {
    const auto a = static_cast<unsigned char>(bytes[index]);
    const auto b = static_cast<unsigned char>(bytes[index + 1]);
    return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  };
  std::string text;
  // An estimate that saves regrowth: ASCII needs half of it, while units from U+0800 up take three
  // bytes for two and may still grow the string.
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 2 >= bytes.size()) return std::nullopt;
      const char16_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // The high half carries the upper ten bits and the low half the lower ten: D83D DE00 gives
      // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      appendUtf8(text, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      appendUtf8(text, u);
    }
  }
  // A byte-order mark of the wrong order never stands first here: it was taken above.
  if (text.starts_with(kUtf8ByteOrderMark)) text.erase(0, kUtf8ByteOrderMark.size());
  return text;
}

}  // namespace

std::optional<std::string> decodeExportText(std::string_view bytes) {
  // UTF-8 has to be tried first, because almost any even run of bytes also has a UTF-16 reading:
  // the two letters "Hi" would come out as the single unit 0x6948.
  if (isValidUtf8(bytes)) {
    if (bytes.starts_with(kUtf8ByteOrderMark)) bytes.remove_prefix(kUtf8ByteOrderMark.size());
    return std::string(bytes);
  }
  return decodeUtf16(bytes);
}

std::optional<std::string> decodeExportText(std::string&& bytes) {
  if (isValidUtf8(bytes)) {
    // The mark is erased in place, so the buffer that moves into the result below is still the
    // caller's own.
    if (std::string_view(bytes).starts_with(kUtf8ByteOrderMark)) bytes.erase(0, kUtf8ByteOrderMark.size());
    return std::move(bytes);
  }
  return decodeUtf16(bytes);
}

std::vector<std::string_view> splitLines(std::string_view text, bool keepEmpty) {
  std::vector<std::string_view> lines;
  forEachLine(text, keepEmpty, [&](std::string_view line) { lines.push_back(line); });
  return lines;
}

}  // namespace orvanel::engine
