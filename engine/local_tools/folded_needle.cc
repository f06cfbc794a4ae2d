// The bulk of the text goes 16 bytes at a time through SSE2 where the compiler offers it;
// the rest, and every text on other processors, byte by byte with the same answers.
#include "engine/local_tools/folded_needle.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvanel::engine {
namespace {

// ASCII bytes of source text and prose, from the most common to the least, letters
// standing for both of their cases; a byte not listed counts as rarer than all of them.
constexpr std::string_view kCommonFirst =
    " etaoinsrlcdhupmfgybw\n_.,;()=\t/-\"'0123456789vkx:{}[]<>*+#jqz!&|%$@?~^`\\";

constexpr std::array<int, 128> commonness() {
  std::array<int, 128> rank{};
  for (std::size_t i = 0; i < kCommonFirst.size(); ++i) {
    rank[static_cast<unsigned char>(kCommonFirst[i])] = static_cast<int>(kCommonFirst.size() - i);
  }
  return rank;
}
constexpr std::array<int, 128> kCommonness = commonness();

constexpr char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The byte's other case, or the byte itself when it has none.
constexpr char otherCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

#if defined(__SSE2__)
// The set bits of a 16-bit mask, without the library call __builtin_popcount becomes on
// processors the build does not assume to count bits (a call would also spill the vector
// registers of the loop around it).
inline std::int64_t bitCount(unsigned mask) {
  mask = mask - ((mask >> 1) & 0x5555u);
  mask = (mask & 0x3333u) + ((mask >> 2) & 0x3333u);
  mask = (mask + (mask >> 4)) & 0x0f0fu;
  return static_cast<std::int64_t>((mask + (mask >> 8)) & 0x1fu);
}

// The bits of the 16 bytes at `at` that equal either form of the byte.
inline unsigned equalMask(const char* at, char lower) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i either = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(lower)),
                                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8(otherCase(lower))));
  return static_cast<unsigned>(_mm_movemask_epi8(either));
}
#endif

}  // namespace

FoldedNeedle::FoldedNeedle(std::string_view needle) : needle_(needle) {
  auto rank = [&](std::size_t i) { return kCommonness[static_cast<unsigned char>(needle_[i]) & 0x7f]; };
  for (std::size_t i = 1; i < needle_.size(); ++i) {
    if (rank(i) < rank(rare_)) rare_ = i;
  }
  second_ = rare_;
  for (std::size_t i = 0; i < needle_.size(); ++i) {
    if (i != rare_ && (second_ == rare_ || rank(i) < rank(second_))) second_ = i;
  }
}

bool FoldedNeedle::matchesAt(const char* at) const {
  for (std::size_t i = 0; i < needle_.size(); ++i) {
    if (lowered(at[i]) != needle_[i]) return false;
  }
  return true;
}

FoldedScanStop FoldedNeedle::next(std::string_view text, std::size_t from) const {
  const char* data = text.data();
  const std::size_t size = text.size();
  const std::size_t length = needle_.size();
  FoldedScanStop stop;
  stop.lineStart = from;
  std::size_t at = from;
#if defined(__SSE2__)
  // Each round looks at the 16 places a match could start at: their own bytes for line
  // feeds and bytes outside ASCII, and the bytes the two rarest needle bytes would fall on.
  const std::size_t reach = std::max(rare_, second_);
  const char rare = needle_[rare_];
  const char second = needle_[second_];
  const __m128i lineFeed = _mm_set1_epi8('\n');
  while (at + 16 + reach <= size) {
    const __m128i own = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(own));
    const unsigned feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(own, lineFeed)));
    unsigned candidates = equalMask(data + at + rare_, rare) & equalMask(data + at + second_, second);
    if ((high | candidates) != 0) {
      const unsigned firstHigh = high != 0 ? static_cast<unsigned>(__builtin_ctz(high)) : 16;
      unsigned found = 16;
      for (; candidates != 0; candidates &= candidates - 1) {
        const unsigned bit = static_cast<unsigned>(__builtin_ctz(candidates));
        if (bit > firstHigh) break;
        if (at + bit + length <= size && matchesAt(data + at + bit)) {
          found = bit;
          break;
        }
      }
      const unsigned bit = std::min(found, firstHigh);
      if (bit < 16) {
        const unsigned before = feeds & ((1u << bit) - 1);
        stop.kind = found < firstHigh ? FoldedScanStop::Kind::kMatch : FoldedScanStop::Kind::kNonAscii;
        stop.position = at + bit;
        stop.lineFeeds += bitCount(before);
        if (before != 0) stop.lineStart = at + (31 - static_cast<unsigned>(__builtin_clz(before))) + 1;
        return stop;
      }
    }
    if (feeds != 0) {
      stop.lineFeeds += bitCount(feeds);
      stop.lineStart = at + (31 - static_cast<unsigned>(__builtin_clz(feeds))) + 1;
    }
    at += 16;
  }
#endif
  for (; at < size; ++at) {
    const char c = data[at];
    if (static_cast<unsigned char>(c) >= 0x80) {
      stop.kind = FoldedScanStop::Kind::kNonAscii;
      stop.position = at;
      return stop;
    }
    if (at + length <= size && lowered(data[at + rare_]) == needle_[rare_] && matchesAt(data + at)) {
      stop.kind = FoldedScanStop::Kind::kMatch;
      stop.position = at;
      return stop;
    }
    if (c == '\n') {
      ++stop.lineFeeds;
      stop.lineStart = at + 1;
    }
  }
  stop.position = size;
  return stop;
}

}  // namespace orvanel::engine
