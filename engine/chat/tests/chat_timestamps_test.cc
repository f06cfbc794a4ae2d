/*
 * Checks how local times become epoch seconds, how those print as UTC text, and how internet
 * timestamps parse back to seconds. The zone test sets the process's TZ for each row through
 * ScopedEnvironmentValue, so it must not run beside other threads that read the environment.
 */
#include "engine/chat/chat_timestamps.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/chat/tests/chat_test_home.h"

namespace orvanel::engine {
namespace {

TEST(ChatTimestamps, PlacesLocalTimesInTheMachinesZone) {
  struct Case {
    const char* zone;
    LocalDateTime local;
    std::optional<std::string> utc;
  };
  // New York is at UTC-4 in July, so noon is 16:00Z. On 10 March 2024 its clocks go from 02:00 to
  // 03:00 and 02:30 never occurs; on 3 November 01:30 occurs twice, first at UTC-4, which is
  // 05:30Z.
  const std::vector<Case> cases = {
      {"UTC", {2024, 1, 12, 10, 15, 29}, "2024-01-12T10:15:29Z"},
      {"Asia/Tokyo", {2024, 1, 12, 10, 15, 29}, "2024-01-12T01:15:29Z"},
      {"America/New_York", {2024, 7, 1, 12, 0, 0}, "2024-07-01T16:00:00Z"},
      {"America/New_York", {2024, 3, 10, 2, 30, 0}, std::nullopt},              // skipped
      {"America/New_York", {2024, 11, 3, 1, 30, 0}, "2024-11-03T05:30:00Z"},    // repeated: earlier
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    // Lives for one row: its destructor puts the former TZ back before the next row sets its own.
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
  // The rows with 1705054529 name one instant: 11:15:29 at +01:00 is 10:15:29Z.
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
