// Finding a lowercase ASCII needle in text while ignoring ASCII case, without lowering the
// text first: one forward pass that looks at each byte once, skipping ahead on the needle's
// two rarest bytes and confirming a candidate only where both of them sit in place. The
// same pass reports the first byte outside ASCII, since such a line may only match once
// it has been lowered through Unicode case mapping, and counts the line feeds it passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvanel::engine {

// Where a scan stopped.
struct FoldedScanStop {
  enum class Kind { kMatch, kNonAscii, kEnd };
  Kind kind = Kind::kEnd;
  // The first byte of the match, the byte of 0x80 or above, or the text's size at the end.
  std::size_t position = 0;
  // The start of the line that holds `position`.
  std::size_t lineStart = 0;
  // The line feeds in [from, position).
  std::int64_t lineFeeds = 0;
};

class FoldedNeedle {
 public:
  // Precondition: `needle` is non-empty ASCII without upper-case letters and without a
  // line feed.
  explicit FoldedNeedle(std::string_view needle);

  // From `from` (the start of a line), the first of: a place where the needle occurs with
  // the text's letters lowered; a byte of 0x80 or above. A match never holds such a byte.
  FoldedScanStop next(std::string_view text, std::size_t from) const;

  std::size_t size() const { return needle_.size(); }

 private:
  bool matchesAt(const char* at) const;

  std::string needle_;
  // The positions in the needle of its rarest byte and of its second rarest (the same
  // position for a one-byte needle).
  std::size_t rare_ = 0;
  std::size_t second_ = 0;
};

}  // namespace orvanel::engine
