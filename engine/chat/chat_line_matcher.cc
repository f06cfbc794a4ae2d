// Why these rules give the regular expressions' captures: each pattern's backtracking order
// reduces to "the first position that satisfies a local condition", and next-blank,
// next-non-blank and next-colon tables answer each condition in constant time.
#include "engine/chat/chat_line_matcher.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <vector>

namespace orvanel::engine {
namespace {

bool isBlankCodePoint(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

// The tables of one line. An export has a million lines: the storage of the last line is
// reused rather than allocated again for each.
struct LineTables {
  std::vector<char32_t> points;
  std::vector<std::size_t> offsets;
  std::vector<std::size_t> nextNonBlank;
  std::vector<std::size_t> nextColon;
};

// The line as code points, with the byte offset of each (and of the end).
struct CodePointLine {
  std::vector<char32_t>& points;
  std::vector<std::size_t>& offsets;
  std::vector<std::size_t>& nextNonBlank;  // first index >= i that is not blank, else size
  std::vector<std::size_t>& nextColon;     // first index >= i holding ':', else size

  CodePointLine(std::string_view line, LineTables& tables)
      : points(tables.points), offsets(tables.offsets), nextNonBlank(tables.nextNonBlank),
        nextColon(tables.nextColon) {
    // Storage kept from one very long line is given back before a short one.
    if (points.capacity() > 65536 && line.size() < points.capacity() / 4) tables = LineTables{};
    points.clear();
    offsets.clear();
    const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
    const int32_t length = static_cast<int32_t>(line.size());
    for (int32_t i = 0; i < length;) {
      offsets.push_back(static_cast<std::size_t>(i));
      if (bytes[i] < 0x80) {
        points.push_back(bytes[i]);
        ++i;
        continue;
      }
      UChar32 c = 0;
      U8_NEXT(bytes, i, length, c);
      points.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
    }
    offsets.push_back(line.size());
    const std::size_t n = points.size();
    nextNonBlank.resize(n + 1);
    nextColon.resize(n + 1);
    nextNonBlank[n] = n;
    nextColon[n] = n;
    for (std::size_t i = n; i-- > 0;) {
      nextNonBlank[i] = isBlankCodePoint(points[i]) ? nextNonBlank[i + 1] : i;
      nextColon[i] = points[i] == ':' ? i : nextColon[i + 1];
    }
  }

  std::size_t size() const { return points.size(); }
  bool blank(std::size_t i) const { return i < points.size() && isBlankCodePoint(points[i]); }
  std::string_view slice(std::string_view line, std::size_t from, std::size_t to) const {
    return line.substr(offsets[from], offsets[to] - offsets[from]);
  }
};

// The text group after a colon at `colon`: one blank skipped when present, then the rest.
std::size_t textAfterColon(const CodePointLine& cp, std::size_t colon) {
  const std::size_t start = colon + 1;
  return cp.blank(start) ? start + 1 : start;
}

std::optional<ChatLineMatch> matchBracketed(std::string_view line, const CodePointLine& cp) {
  const std::size_t n = cp.size();
  if (n == 0 || cp.points[0] != '[') return std::nullopt;
  const auto close = std::find(cp.points.begin() + 1, cp.points.end(), U']');
  if (close == cp.points.end()) return std::nullopt;
  const std::size_t b = static_cast<std::size_t>(close - cp.points.begin());
  if (b < 2) return std::nullopt;
  const std::size_t c = cp.nextColon[b + 1];
  if (c >= n || c < b + 2) return std::nullopt;
  const std::size_t e = cp.nextNonBlank[b + 1];
  ChatLineMatch match;
  match.shape = ChatLineShape::kBracketed;
  match.timestamp = cp.slice(line, 1, b);
  match.sender = cp.slice(line, std::min(e, c - 1), c);
  match.text = cp.slice(line, textAfterColon(cp, c), n);
  return match;
}

// The index of the "-" that follows the timestamp group ending at `p`, when `p` can end it.
std::optional<std::size_t> dashAfter(const CodePointLine& cp, std::size_t p, bool needsSender) {
  const std::size_t n = cp.size();
  if (!cp.blank(p)) return std::nullopt;
  const std::size_t d = cp.nextNonBlank[p];
  if (d >= n || cp.points[d] != '-' || !cp.blank(d + 1)) return std::nullopt;
  if (needsSender) {
    const std::size_t c = cp.nextColon[d + 1];
    if (c >= n || c < d + 3) return std::nullopt;
  }
  return d;
}

// The end of group 1 and the dash for B (needsSender) or C.
std::optional<std::pair<std::size_t, std::size_t>> dashSplit(const CodePointLine& cp, std::size_t comma,
                                                             bool needsSender) {
  const std::size_t n = cp.size();
  const std::size_t q = cp.nextNonBlank[comma + 1];
  for (std::size_t p = q + 1; p < n; ++p) {
    if (const std::optional<std::size_t> d = dashAfter(cp, p, needsSender)) return std::pair{p, *d};
  }
  // The lazy part after the comma may instead take the last of two or more blanks.
  if (q >= comma + 3) {
    if (const std::optional<std::size_t> d = dashAfter(cp, q - 1, needsSender)) return std::pair{q - 1, *d};
  }
  return std::nullopt;
}

}  // namespace

std::optional<ChatLineMatch> matchChatLine(std::string_view line) {
  thread_local LineTables tables;
  const CodePointLine cp(line, tables);
  if (std::optional<ChatLineMatch> bracketed = matchBracketed(line, cp)) return bracketed;
  const std::size_t n = cp.size();
  if (n < 2) return std::nullopt;
  const auto comma = std::find(cp.points.begin() + 1, cp.points.end(), U',');
  if (comma == cp.points.end()) return std::nullopt;
  const std::size_t c1 = static_cast<std::size_t>(comma - cp.points.begin());
  if (const auto split = dashSplit(cp, c1, true)) {
    const auto [p, d] = *split;
    const std::size_t c = cp.nextColon[d + 1];
    const std::size_t e = cp.nextNonBlank[d + 1];
    ChatLineMatch match;
    match.shape = ChatLineShape::kDashWithSender;
    match.timestamp = cp.slice(line, 0, p);
    match.sender = cp.slice(line, std::min(e, c - 1), c);
    match.text = cp.slice(line, textAfterColon(cp, c), n);
    return match;
  }
  if (const auto split = dashSplit(cp, c1, false)) {
    const auto [p, d] = *split;
    ChatLineMatch match;
    match.shape = ChatLineShape::kDashSystem;
    match.timestamp = cp.slice(line, 0, p);
    match.text = cp.slice(line, cp.nextNonBlank[d + 1], n);
    return match;
  }
  return std::nullopt;
}

}  // namespace orvanel::engine
