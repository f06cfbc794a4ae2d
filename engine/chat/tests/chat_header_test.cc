#include "engine/chat/chat_header.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "engine/chat/chat_archive.h"
#include "engine/chat/chat_dating.h"
#include "engine/chat/tests/chat_test_home.h"

namespace orvanel::engine {
namespace {

// The year a header without one is read in: this year, or last year for a date after today.
std::string yearOf(int month, int day) {
  const ChatToday today = chatToday();
  return std::to_string(std::tie(month, day) > std::tie(today.month, today.day) ? today.year - 1 : today.year);
}

struct HeaderCase {
  std::string name;
  std::string line;                      // one export line
  std::optional<std::string> sender;     // nothing for a system line
  std::string text;
  std::optional<std::string> timestamp;  // in UTC; nothing when undated
  std::optional<std::string> raw = {};   // the raw timestamp, when the row checks it
};

// One row per header shape the phones write, then the marks, digits and day parts around
// them. Each line is an export of its own, so its date order is its own too.
TEST(ChatHeaders, EveryShapeStartsADatedRecord) {
  ScopedEnvironmentValue zone("TZ", std::string("UTC"));
  const std::vector<HeaderCase> cases = {
      {"android comma, month first", "3/18/22, 14:56 - Ana D\xC3\xAD" "az: hola", "Ana D\xC3\xAD" "az", "hola",
       "2022-03-18T14:56:00Z", "3/18/22, 14:56"},
      {"android comma, dotted", "18.03.22, 14:56 - Ana: hi", "Ana", "hi", "2022-03-18T14:56:00Z"},
      {"android comma, 12-hour", "18/03/2022, 2:56 pm - Ana: hi", "Ana", "hi", "2022-03-18T14:56:00Z"},
      {"android no comma, dotted", "5.3.22 9:15 - Ana: hi", "Ana", "hi", "2022-03-05T09:15:00Z"},
      {"android no comma, dashed", "05-03-2022 09:15 - Ana: hi", "Ana", "hi", "2022-03-05T09:15:00Z"},
      {"android no comma, 12-hour", "3/18/22 2:56 PM - Ana: hi", "Ana", "hi", "2022-03-18T14:56:00Z"},
      {"ios bracket", "[3/18/22, 14:56:01] Ana: hi", "Ana", "hi", "2022-03-18T14:56:01Z", "3/18/22, 14:56:01"},
      {"ios bracket, dotted", "[18.03.22, 14:56:01] Ana: hi", "Ana", "hi", "2022-03-18T14:56:01Z"},
      {"ios bracket, year first", "[2022-03-18, 2:56:01 PM] Ana: hi", "Ana", "hi", "2022-03-18T14:56:01Z"},
      {"ios bracket, time first", "[14:56, 18/3/2022] Ana: hi", "Ana", "hi", "2022-03-18T14:56:00Z"},
      {"old ios colon form", "7/1/16, 4:56:55 PM: Ana: hi", "Ana", "hi", "2016-07-01T16:56:55Z"},
      {"old android, time first", "14:56, 18 Mar - Ana: hi", "Ana", "hi", yearOf(3, 18) + "-03-18T14:56:00Z"},
      {"old android, time first with year", "14:56, 18 Mar 2022 - Ana: hi", "Ana", "hi", "2022-03-18T14:56:00Z"},
      {"month name first", "Mar 18, 2:56 PM - Ana: hi", "Ana", "hi", yearOf(3, 18) + "-03-18T14:56:00Z"},
      {"day and month name", "18 Mar 12:14 - Ana: hi", "Ana", "hi", yearOf(3, 18) + "-03-18T12:14:00Z"},
      {"marks around the bracket", "\xE2\x80\x8F\xEF\xBB\xBF[\xE2\x80\xAA" "18/03/2022, 14:56:01\xE2\x80\xAC] Ana: hi",
       "Ana", "hi", "2022-03-18T14:56:01Z"},
      {"no-break space before pm", "3/18/22, 2:56\xC2\xA0PM - Ana: hi", "Ana", "hi", "2022-03-18T14:56:00Z"},
      {"arabic-indic digits, comma and pm",
       "\xD9\xA1\xD9\xA8/\xD9\xA0\xD9\xA3/\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA2\xD8\x8C \xD9\xA2:\xD9\xA5\xD9\xA6 \xD9\x85 - Ana: hi",
       "Ana", "hi", "2022-03-18T14:56:00Z"},
      {"japanese day part before the time", "2022/03/18 \xE5\x8D\x88\xE5\xBE\x8C" "2:56 - Ana: hi", "Ana", "hi",
       "2022-03-18T14:56:00Z"},
      {"japanese era year", "R4/03/18 14:56 - Ana: hi", "Ana", "hi", "2022-03-18T14:56:00Z"},
      {"buddhist era year", "18/03/2565, 14:56 - Ana: hi", "Ana", "hi", "2022-03-18T14:56:00Z"},
      {"dotted day part", "18/03/2022, 2:56 p. m. - Ana: hi", "Ana", "hi", "2022-03-18T14:56:00Z"},
      {"in the afternoon", "18/03/2022, 2:56 in the afternoon - Ana: hi", "Ana", "hi", "2022-03-18T14:56:00Z"},
      {"at night after midnight", "18/03/2022, 12:30 at night - Ana: hi", "Ana", "hi", "2022-03-18T00:30:00Z"},
      {"at night in the evening", "18/03/2022, 10:30 at night - Ana: hi", "Ana", "hi", "2022-03-18T22:30:00Z"},
      {"vietnamese day part", "18/03/2022, 2:56 CH - Ana: hi", "Ana", "hi", "2022-03-18T14:56:00Z"},
      {"system line", "18/03/2022, 14:56 - Ana created group \"Trip\"", std::nullopt, "Ana created group \"Trip\"",
       "2022-03-18T14:56:00Z"},
      {"long name before a colon is a system line", "18/03/2022, 14:56 - Ana changed the subject to: Trip",
       std::nullopt, "Ana changed the subject to: Trip", "2022-03-18T14:56:00Z"},
      {"a date that does not exist", "31/02/2022, 14:56 - Ana: hi", "Ana", "hi", std::nullopt},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Json records = ChatArchive::parse(c.line + "\n");
    ASSERT_EQ(records.size(), 1u);
    const Json& record = records[0];
    EXPECT_EQ(record["line"], 1);
    if (c.sender) {
      EXPECT_EQ(record.value("sender", Json()), *c.sender);
    } else {
      EXPECT_FALSE(record.contains("sender"));
    }
    EXPECT_EQ(record["text"], c.text + "\n");
    if (c.timestamp) {
      EXPECT_EQ(record.value("timestamp", Json()), *c.timestamp);
    } else {
      EXPECT_FALSE(record.contains("timestamp"));
    }
    if (c.raw) {
      EXPECT_EQ(record["raw_timestamp"], *c.raw);
    }
  }
}

TEST(ChatHeaders, TextThatOnlyResemblesAHeaderIsNone) {
  const std::vector<std::string> lines = {
      "see you at 10:30, ok - bring: keys",
      "Ana, Bob - lunch: 12:30",
      "12/01/2024 - no time: here",
      "[12/01/2024] Ana: no time",
      "12/01/2024, 25:00 - Ana: hour out of range",
      "12/01/2024, 13:00 pm - Ana: 13 with a day part",
      "12/01/2024, 10:15 Ana: no dash",
      "",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(matchChatHeader(line));
  }
}

// Day-first or month-first is one decision per export: a field above 12 settles it, else
// the reading that keeps the file in time order, else the form's usual order.
TEST(ChatHeaders, DatesAreReadInOneOrderPerExport) {
  ScopedEnvironmentValue zone("TZ", std::string("UTC"));
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> timestamps;
  };
  const std::vector<Case> cases = {
      {"a later day above 12 settles day-first",
       "01/02/2024, 10:00 - A: x\n13/02/2024, 10:00 - B: y\n",
       {"2024-02-01T10:00:00Z", "2024-02-13T10:00:00Z"}},
      {"a day above 12 on one line settles every line",
       "31/12/24, 21:05 - A: x\n12/1/24, 3:04 PM - B: y\n",
       {"2024-12-31T21:05:00Z", "2024-01-12T15:04:00Z"}},
      {"time order picks month-first over the usual day-first",
       "01/02/2024, 10:00 - A: x\n01/03/2024, 10:00 - B: y\n02/01/2024, 10:00 - A: z\n",
       {"2024-01-02T10:00:00Z", "2024-01-03T10:00:00Z", "2024-02-01T10:00:00Z"}},
      {"a tie keeps the usual order of 12-hour slashed dates",
       "1/2/24, 3:04 PM - A: x\n1/2/24, 3:09 PM - B: y\n",
       {"2024-01-02T15:04:00Z", "2024-01-02T15:09:00Z"}},
      {"a yearless header takes the year written above it, turning over at new year",
       "14:56, 30 Dec 2021 - A: x\n09:00, 31 Dec - B: y\n09:00, 1 Jan - A: z\n",
       {"2021-12-30T14:56:00Z", "2021-12-31T09:00:00Z", "2022-01-01T09:00:00Z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json records = ChatArchive::parse(c.text);
    std::vector<std::string> timestamps;
    for (const Json& record : records) timestamps.push_back(record.value("timestamp", ""));
    EXPECT_EQ(timestamps, c.timestamps);
  }
}

}  // namespace
}  // namespace orvanel::engine
