// Why these rules give the regular expressions' captures: each pattern's backtracking order
// reduces to "the first position that satisfies a local condition", and forward walks over
// the line's own bytes (never repeated over the same bytes) answer those conditions, so a
// line is matched in linear time with no memory of its own.
#include "engine/chat/chat_line_matcher.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <utility>

namespace orvanel::engine {
namespace {

bool isBlankCodePoint(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

// The line read in place, one code point at a time. Every question is answered by a walk
// that the caller never repeats over the same bytes, and nothing is allocated: a line costs
// no memory beyond its own bytes, however long it is.
class LineCursor {
 public:
  explicit LineCursor(std::string_view line) : line_(line) {}

  std::size_t size() const { return line_.size(); }

  // The byte offset of the code point after the one starting at `at` (at < size()).
  std::size_t next(std::size_t at) const {
    const auto* bytes = reinterpret_cast<const uint8_t*>(line_.data());
    if (bytes[at] < 0x80) return at + 1;
    auto i = static_cast<int32_t>(at);
    UChar32 c = 0;
    U8_NEXT(bytes, i, static_cast<int32_t>(line_.size()), c);
    return static_cast<std::size_t>(i);
  }

  // The byte offset of the code point that ends at `at` (0 < at).
  std::size_t previous(std::size_t at) const {
    std::size_t start = at - 1;
    while (start > 0 && (static_cast<unsigned char>(line_[start]) & 0xC0) == 0x80) --start;
    return start;
  }

  bool blank(std::size_t at) const {
    if (at >= line_.size()) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(line_.data());
    if (bytes[at] < 0x80) return isBlankCodePoint(bytes[at]);
    auto i = static_cast<int32_t>(at);
    UChar32 c = 0;
    U8_NEXT(bytes, i, static_cast<int32_t>(line_.size()), c);
    return c >= 0 && isBlankCodePoint(static_cast<char32_t>(c));
  }

  // The first code point at or after `at` that is not blank, else size().
  std::size_t skipBlanks(std::size_t at) const {
    while (at < line_.size() && blank(at)) at = next(at);
    return at;
  }

  // The first byte at or after `at` holding `c` (ASCII, so never inside a longer code
  // point), else size().
  std::size_t find(char c, std::size_t at) const {
    const std::size_t found = line_.find(c, at);
    return found == std::string_view::npos ? line_.size() : found;
  }

  std::string_view slice(std::size_t from, std::size_t to) const { return line_.substr(from, to - from); }

 private:
  std::string_view line_;
};

// The first ":" at or after a position, remembered: while the positions asked about grow,
// every byte of the line is searched at most once.
class ColonSearch {
 public:
  explicit ColonSearch(const LineCursor& cp) : cp_(cp) {}

  std::size_t from(std::size_t at) {
    // No ":" lies in [searchedFrom_, found_), so an answer at or after `at` still holds.
    if (!searched_ || at < searchedFrom_ || found_ < at) {
      found_ = cp_.find(':', at);
      searchedFrom_ = at;
      searched_ = true;
    }
    return found_;
  }

 private:
  const LineCursor& cp_;
  bool searched_ = false;
  std::size_t searchedFrom_ = 0;
  std::size_t found_ = 0;
};

// The text group after a colon at `colon`: one blank skipped when present, then the rest.
std::size_t textAfterColon(const LineCursor& cp, std::size_t colon) {
  const std::size_t start = colon + 1;
  return cp.blank(start) ? cp.next(start) : start;
}

// The sender group that ends at the colon `colon`: from the first non-blank after `from`,
// or, when only blanks stand before the colon, its last code point.
std::string_view senderBefore(const LineCursor& cp, std::size_t from, std::size_t colon) {
  const std::size_t e = cp.skipBlanks(from);
  return cp.slice(e < colon ? e : cp.previous(colon), colon);
}

std::optional<ChatLineMatch> matchBracketed(const LineCursor& cp) {
  if (cp.size() == 0 || cp.slice(0, 1) != "[") return std::nullopt;
  const std::size_t b = cp.find(']', 1);
  // "[" then at least one code point before "]", and at least one between "]" and ":".
  if (b >= cp.size() || b == 1) return std::nullopt;
  const std::size_t c = cp.find(':', b + 1);
  if (c >= cp.size() || c == b + 1) return std::nullopt;
  ChatLineMatch match;
  match.shape = ChatLineShape::kBracketed;
  match.timestamp = cp.slice(1, b);
  match.sender = senderBefore(cp, b + 1, c);
  match.text = cp.slice(textAfterColon(cp, c), cp.size());
  return match;
}

// The "-" that follows the timestamp group ending at the blank `p`, when `p` can end it: the
// first non-blank after `p` is a "-" with a blank after it, and for B a ":" stands at least
// two code points after the "-".
std::optional<std::size_t> dashAfter(const LineCursor& cp, ColonSearch& colons, std::size_t p,
                                     bool needsSender) {
  if (!cp.blank(p)) return std::nullopt;
  const std::size_t d = cp.skipBlanks(p);
  if (d >= cp.size() || cp.slice(d, d + 1) != "-" || !cp.blank(d + 1)) return std::nullopt;
  if (needsSender) {
    const std::size_t c = colons.from(d + 1);
    if (c >= cp.size() || c <= cp.next(d + 1)) return std::nullopt;
  }
  return d;
}

// The end of group 1 and the dash for B (needsSender) or C.
std::optional<std::pair<std::size_t, std::size_t>> dashSplit(const LineCursor& cp, std::size_t comma,
                                                             bool needsSender) {
  ColonSearch colons(cp);
  const std::size_t q = cp.skipBlanks(comma + 1);
  if (q < cp.size()) {
    // Every blank of one run has the same next non-blank, so only a run's first blank needs
    // asking; the walk then goes on from the run's end.
    for (std::size_t p = cp.next(q); p < cp.size();) {
      if (!cp.blank(p)) {
        p = cp.next(p);
        continue;
      }
      if (const std::optional<std::size_t> d = dashAfter(cp, colons, p, needsSender)) return std::pair{p, *d};
      p = cp.skipBlanks(p);
    }
  }
  // The lazy part after the comma may instead take the last of two or more blanks.
  if (q > comma + 1 && cp.next(comma + 1) < q) {
    const std::size_t last = cp.previous(q);
    if (const std::optional<std::size_t> d = dashAfter(cp, colons, last, needsSender)) return std::pair{last, *d};
  }
  return std::nullopt;
}

}  // namespace

std::optional<ChatLineMatch> matchChatLine(std::string_view line) {
  const LineCursor cp(line);
  if (std::optional<ChatLineMatch> bracketed = matchBracketed(cp)) return bracketed;
  // At least two code points, and a comma after the first.
  if (cp.size() == 0 || cp.next(0) >= cp.size()) return std::nullopt;
  const std::size_t comma = cp.find(',', cp.next(0));
  if (comma >= cp.size()) return std::nullopt;
  if (const auto split = dashSplit(cp, comma, true)) {
    const auto [p, d] = *split;
    const std::size_t c = cp.find(':', d + 1);
    ChatLineMatch match;
    match.shape = ChatLineShape::kDashWithSender;
    match.timestamp = cp.slice(0, p);
    match.sender = senderBefore(cp, d + 1, c);
    match.text = cp.slice(textAfterColon(cp, c), cp.size());
    return match;
  }
  if (const auto split = dashSplit(cp, comma, false)) {
    const auto [p, d] = *split;
    ChatLineMatch match;
    match.shape = ChatLineShape::kDashSystem;
    match.timestamp = cp.slice(0, p);
    match.text = cp.slice(cp.skipBlanks(d + 1), cp.size());
    return match;
  }
  return std::nullopt;
}

}  // namespace orvanel::engine
