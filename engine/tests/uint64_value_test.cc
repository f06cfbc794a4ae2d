/*
 * Pins down which JSON values uint64Value turns into an unsigned 64-bit number and which it
 * answers with nothing, one table row per value. The rows run in one loop under a trace of their
 * names, so a failure tells which value broke.
 */
#include "engine/core/uint64_value.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvanel::engine {
namespace {

TEST(Uint64Value, ReadsNumbersAndDecimalTextOnly) {
  struct Case {
    const char* name;
    Json value;
    // Empty where the value must be refused, which is distinct from a result of 0.
    std::optional<std::uint64_t> expected;
  };
  // The limits sit close together: 18446744073709551615 is 2^64 - 1 and passes, one more is
  // refused. A fraction is cut towards zero, 3.9 to 3, yet -0.5 is refused although cutting it
  // would give 0.
  const Case cases[] = {
      {"decimal text", "42", 42},
      {"text with plus", "+42", 42},
      {"integer", 42, 42},
      {"largest unsigned", std::numeric_limits<std::uint64_t>::max(),
       std::numeric_limits<std::uint64_t>::max()},
      {"largest as text", "18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"minus zero text", "-0", 0},
      {"fraction dropped", 3.9, 3},
      {"true", true, 1},
      {"false", false, 0},
      {"empty text", "", std::nullopt},
      {"trailing blank", "42 ", std::nullopt},
      {"minus one text", "-1", std::nullopt},
      {"hexadecimal text", "0x2a", std::nullopt},
      {"two to the 64 as text", "18446744073709551616", std::nullopt},
      {"absent", Json(), std::nullopt},
      {"negative integer", -1, std::nullopt},
      {"negative fraction", -0.5, std::nullopt},
      {"beyond 64 bits as number", 1.9e19, std::nullopt},
      {"infinity", std::numeric_limits<double>::infinity(), std::nullopt},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {"array", Json::array({1}), std::nullopt},
      {"object", Json{{"wall_ns", 1}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(uint64Value(c.value), c.expected);
  }
}

}  // namespace
}  // namespace orvanel::engine
