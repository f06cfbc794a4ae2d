// Decoding a recorded core keyboard-mapping change: the symbols come out whatever the
// client's byte order and length form; another request, or one the server refuses for its
// length, gives nothing.
#include "platform/desktop/x11/core_keyboard_change.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orvanel::platform::x11::core_keyboard_change_test {
namespace {

// The request's bytes as a client of the given byte order sends them.
struct Request {
  // Only half() and word() look at this; byte() appends a single byte, for which order does not
  // matter.
  bool bigEndian = false;
  std::vector<unsigned char> bytes;
  Request& byte(unsigned value) {
    bytes.push_back(static_cast<unsigned char>(value));
    return *this;
  }
  Request& half(std::uint16_t value) {
    return bigEndian ? byte(value >> 8).byte(value & 0xff) : byte(value & 0xff).byte(value >> 8);
  }
  // Orders the two halves and leaves the bytes inside each to half(). 0x1006771 goes out as 01 00
  // 67 71 when bigEndian is set and as 71 67 00 01 when it is not.
  Request& word(std::uint32_t value) {
    return bigEndian ? half(static_cast<std::uint16_t>(value >> 16)).half(value & 0xffff)
                     : half(value & 0xffff).half(static_cast<std::uint16_t>(value >> 16));
  }
};

// The cases say "the other byte order", so the test must know the order of the machine it runs on.
constexpr bool kHostBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

TEST(CoreKeyboardChange, DecodesTheRequestAsTheServerReadsIt) {
  struct Case {
    const char* what;
    bool foreignOrder;
    bool longLength;
    unsigned opcode;
    int lengthError;  // words added to the stated length
    std::vector<unsigned long> keysyms;
    int width;
    bool decoded;
  };
  const Case cases[] = {
      {"one code, one symbol", false, false, 100, 0, {0x00fc}, 1, true},
      {"two codes of two symbols", false, false, 100, 0, {0x1006771, 0x1006771, 0x1004eac, 0}, 2, true},
      {"a client of the other byte order", true, false, 100, 0, {0x1006771, 0x00df}, 2, true},
      {"the long length form", false, true, 100, 0, {0x00fc, 0x00dc}, 2, true},
      {"the long form from the other byte order", true, true, 100, 0, {0x20ac}, 1, true},
      {"another request", false, false, 101, 0, {0x00fc}, 1, false},
      {"a stated length the data does not fill", false, false, 100, 1, {0x00fc}, 1, false},
      {"a stated length short of the data", false, false, 100, -1, {0x00fc, 0x00df}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // On a little-endian host a foreign client is a big-endian one, and the reverse on a
    // big-endian host; the inequality covers both.
    Request request{c.foreignOrder != kHostBigEndian, {}};
    // The length counts units of four bytes: two for the fixed fields, one for each symbol and one
    // more for the long length itself. Two codes of two symbols make 2 + 4 = 6.
    const std::uint32_t words = static_cast<std::uint32_t>(2 + c.keysyms.size() + (c.longLength ? 1 : 0));
    // The second byte is the number of codes, not of symbols: four symbols at a width of two give
    // 2.
    request.byte(c.opcode).byte(static_cast<unsigned>(c.keysyms.size() / static_cast<std::size_t>(c.width)));
    if (c.longLength) {
      // A zero in the 16-bit length field marks the long form, and the real length follows as a
      // whole word.
      request.half(0).word(words + static_cast<std::uint32_t>(c.lengthError));
    } else {
      request.half(static_cast<std::uint16_t>(words + static_cast<std::uint32_t>(c.lengthError)));
    }
    request.byte(200).byte(static_cast<unsigned>(c.width)).half(0);
    for (const unsigned long symbol : c.keysyms) request.word(static_cast<std::uint32_t>(symbol));
    const std::optional<CoreKeyboardChange> change = decodeCoreKeyboardChange(request.bytes, c.foreignOrder);
    ASSERT_EQ(change.has_value(), c.decoded);
    if (!change) continue;
    EXPECT_EQ(change->firstKeycode, 200);
    EXPECT_EQ(change->keysymsPerKeycode, c.width);
    EXPECT_EQ(change->keysyms, c.keysyms);
  }
}

TEST(CoreKeyboardChange, RefusesATruncatedRequest) {
  // Seven of the eight bytes that come before the first symbol. The loop tries each prefix, from
  // no bytes at all to these seven, so reading any fixed field of a short request must be guarded
  // by a size check.
  const std::vector<unsigned char> header{100, 1, 3, 0, 200, 1, 0};
  for (std::size_t size = 0; size <= header.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(decodeCoreKeyboardChange(std::span(header).first(size), false));
  }
}

}  // namespace
}  // namespace orvanel::platform::x11::core_keyboard_change_test
