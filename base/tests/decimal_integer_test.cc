/*
 * Pins down which texts parseDecimalInteger and parseUnsignedInteger accept, through two tables of
 * text and expected value. Text that is not wholly an optional sign and ASCII digits, or whose
 * value does not fit in 64 bits, gives no value at all, neither a partial one nor one moved to the
 * nearest bound.
 */
#include "base/decimal_integer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace orvanel {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::uint64_t kMaxUnsigned = std::numeric_limits<std::uint64_t>::max();

TEST(DecimalInteger, SignedTextIsASignAndDigitsWithinRange) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> expected;
  };
  // The rows at the bounds differ by one in the last digit: 9223372036854775807 is kMax, and one
  // more gives nothing. The negative side reaches one further, so code that first read the digits
  // as a positive signed number and then negated it would lose kMin.
  for (const Case& c : {
           Case{"0", 0},
           Case{"42", 42},
           Case{"+42", 42},
           Case{"-42", -42},
           Case{"-0", 0},
           Case{"007", 7},
           Case{"9223372036854775807", kMax},
           Case{"-9223372036854775808", kMin},
           Case{"9223372036854775808", std::nullopt},
           Case{"-9223372036854775809", std::nullopt},
           Case{"99999999999999999999999", std::nullopt},
           Case{"", std::nullopt},
           Case{"+", std::nullopt},
           Case{"-", std::nullopt},
           Case{"+-5", std::nullopt},
           Case{"--5", std::nullopt},
           Case{" 5", std::nullopt},
           Case{"5 ", std::nullopt},
           Case{"5ms", std::nullopt},
           Case{"1.0", std::nullopt},
           Case{"1e3", std::nullopt},
           Case{"0x10", std::nullopt},
           Case{"\xd9\xa3", std::nullopt},  // an Arabic-Indic digit is no ASCII digit
       }) {
    SCOPED_TRACE("\"" + c.text + "\"");
    EXPECT_EQ(parseDecimalInteger(c.text), c.expected);
  }
}

TEST(DecimalInteger, UnsignedTextAllowsAMinusOnlyBeforeZero) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> expected;
  };
  // A minus passes only when the value is zero: "-000" gives 0, while "-1" gives nothing instead
  // of wrapping round to kMaxUnsigned.
  for (const Case& c : {
           Case{"0", 0},
           Case{"+17", 17},
           Case{"-0", 0},
           Case{"-000", 0},
           Case{"-1", std::nullopt},
           Case{"18446744073709551615", kMaxUnsigned},
           Case{"18446744073709551616", std::nullopt},
           Case{"", std::nullopt},
           Case{"-", std::nullopt},
           Case{"1 ", std::nullopt},
           Case{"++1", std::nullopt},
       }) {
    SCOPED_TRACE("\"" + c.text + "\"");
    EXPECT_EQ(parseUnsignedInteger(c.text), c.expected);
  }
}

}  // namespace
}  // namespace orvanel
