#include "engine/chat/chat_timestamps.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/chat/tests/chat_test_home.h"

namespace orvanel::engine {
namespace {

TEST(ChatTimestamps, ReadsTheEightFormsStrictly) {
  struct Case {
    std::string raw;
    std::optional<LocalDateTime> expected;
  };
  const std::vector<Case> cases = {
      {"12/01/2024, 10:15:29", LocalDateTime{2024, 1, 12, 10, 15, 29}},
      {"  12/01/2024, 10:15\t", LocalDateTime{2024, 1, 12, 10, 15, 0}},
      {"12/01/2024, 9:05", LocalDateTime{2024, 1, 12, 9, 5, 0}},  // HH takes one digit
      {"01/12/24, 3:04 pm", LocalDateTime{2024, 1, 12, 15, 4, 0}},  // month first, lower case
      {"01/12/2024, 12:04 AM", LocalDateTime{2024, 1, 12, 0, 4, 0}},
      {"31/12/24, 21:05", LocalDateTime{2024, 12, 31, 21, 5, 0}},  // never the year 24
      {"12/1/24, 3:04 PM", LocalDateTime{2024, 12, 1, 15, 4, 0}},  // never 12 January
      {"1/2/24, 3:04 PM", LocalDateTime{2024, 1, 2, 15, 4, 0}},
      {"1/2/2024, 12:00 pM", LocalDateTime{2024, 1, 2, 12, 0, 0}},
      {"25/12/2023, 11:30 PM", LocalDateTime{2023, 12, 25, 23, 30, 0}},
      {"29/02/2024, 10:00", LocalDateTime{2024, 2, 29, 10, 0, 0}},
      // Two-digit years fall in 1946-2045 when the year is 2026.
      {"01/01/45, 10:00", LocalDateTime{2045, 1, 1, 10, 0, 0}},
      {"01/01/46, 10:00", LocalDateTime{1946, 1, 1, 10, 0, 0}},
      {"29/02/2023, 10:00", std::nullopt},
      {"12.01.24, 10:15", std::nullopt},
      {"12/1/24, 3:04 p. m.", std::nullopt},
      {"12/01/2024, 24:00", std::nullopt},
      {"12/01/2024, 10:60", std::nullopt},
      {"12/01/2024, 10:15:5", std::nullopt},
      {"12/01/2024,10:15", std::nullopt},
      {"12/01/2024, 10:15 x", std::nullopt},
      {"1/2/24, 13:04 PM", std::nullopt},
      {"1/2/24, 0:04 AM", std::nullopt},
      {"1/2/24, 3:04PM", std::nullopt},
      {"1/2/124, 3:04 PM", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(parseChatTimestamp(c.raw, 2026), c.expected);
  }
}

TEST(ChatTimestamps, PlacesLocalTimesInTheMachinesZone) {
  struct Case {
    const char* zone;
    LocalDateTime local;
    std::optional<std::string> utc;
  };
  const std::vector<Case> cases = {
      {"UTC", {2024, 1, 12, 10, 15, 29}, "2024-01-12T10:15:29Z"},
      {"Asia/Tokyo", {2024, 1, 12, 10, 15, 29}, "2024-01-12T01:15:29Z"},
      {"America/New_York", {2024, 7, 1, 12, 0, 0}, "2024-07-01T16:00:00Z"},
      {"America/New_York", {2024, 3, 10, 2, 30, 0}, std::nullopt},              // skipped
      {"America/New_York", {2024, 11, 3, 1, 30, 0}, "2024-11-03T05:30:00Z"},    // repeated: earlier
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    ScopedEnvironmentValue zone("TZ", std::string(c.zone));
    const std::optional<std::int64_t> instant = localTimeToEpoch(c.local);
    ASSERT_EQ(instant.has_value(), c.utc.has_value());
    if (instant) {
      EXPECT_EQ(utcTimestampText(*instant), *c.utc);
    }
  }
}

TEST(ChatTimestamps, ReadsOnlyInternetDateTimes) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> seconds;
  };
  const std::vector<Case> cases = {
      {"1970-01-01T00:00:00Z", 0},
      {"2024-01-12T10:15:29Z", 1705054529},
      {"2024-01-12T11:15:29+01:00", 1705054529},
      {"2024-01-12T05:15:29-05:00", 1705054529},
      {"2024-01-12 10:15:29Z", std::nullopt},
      {"2024-01-12T10:15:29", std::nullopt},
      {"2024-02-30T10:15:29Z", std::nullopt},
      {"2024-01-12T10:15:29.5Z", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseInternetTimestamp(c.text), c.seconds);
  }
}

}  // namespace
}  // namespace orvanel::engine
