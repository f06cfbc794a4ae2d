/*
 * Tests how chat export lines are recognized as message headers and dated, at three depths. Single
 * lines go straight to matchChatHeader and looksLikeChatHeader; short texts go through
 * ChatArchive::parse, which returns the records; and whole files go through the chat_ingest
 * operation, whose reply counts are checked along with the stored messages. Expected years for
 * headers without one are worked out from today's date, so those rows hold in any year.
 */
#include "engine/chat/chat_header.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/json.h"
#include "engine/chat/chat_archive.h"
#include "engine/chat/chat_dating.h"
#include "engine/chat/tests/chat_test_home.h"

namespace orvanel::engine {
namespace {

// The year a header without one is read in: this year, or last year for a date after today.
std::string yearOf(int month, int day) {
  // The tuples compare month first, then day. If today is 10 March 2025, 18 March is later and
  // gives 2024, while 10 March itself is not later and gives 2025.
  const ChatToday today = chatToday(SystemClock());
  return std::to_string(std::tie(month, day) > std::tie(today.month, today.day) ? today.year - 1 : today.year);
}

// Sender and timestamp are optional with a strict meaning: when empty, the test demands that the
// record lacks the key.
struct HeaderCase {
  std::string name;
  std::string line;                      // one export line
  std::optional<std::string> sender;     // nothing for a system line
  std::string text;
  std::optional<std::string> timestamp;  // in UTC; nothing when undated
  // Unlike the fields above, an empty value here skips the check. The default lets rows leave it
  // out.
  std::optional<std::string> raw = {};   // the raw timestamp, when the row checks it
};

// One row per header shape the phones write, then the marks, digits and day parts around
// them. Each line is an export of its own, so its date order is its own too.
TEST(ChatHeaders, EveryShapeStartsADatedRecord) {
  // Headers carry local wall-clock times. With the zone set to UTC, 14:56 is expected back as
  // 14:56Z wherever the test runs.
  ScopedEnvironmentValue zone("TZ", std::string("UTC"));
  // Era years are converted: 2565 - 543 and R4 as 2018 + 4 both give 2022, and H31 as 1988 + 31
  // gives 2019. "At night" depends on the hour: 12:30 becomes 00:30, but 10:30 becomes 22:30. A
  // date or time that contradicts itself, such as 31/02 or 23:59 PM, still yields sender and text,
  // without a timestamp. Some literals are split in two because a hex escape would otherwise
  // swallow following letters or digits, as in \xAD before "az".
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
      {"ios bracket, dotted time without a comma", "[3/18/22 14.56.01] Ana: hi", "Ana", "hi",
       "2022-03-18T14:56:01Z", "3/18/22 14.56.01"},
      {"dotted 12-hour time", "18/03/2022, 2.56.01 PM - Ana: hi", "Ana", "hi", "2022-03-18T14:56:01Z"},
      {"dotted date and time, no comma", "18.03.22 14.56 - Ana: hi", "Ana", "hi", "2022-03-18T14:56:00Z"},
      {"dotted system line", "18.03.22 14.56 - Ana created group", std::nullopt, "Ana created group",
       "2022-03-18T14:56:00Z"},
      {"dotted time first", "[14.56, 18/3/2022] Ana: hi", "Ana", "hi", "2022-03-18T14:56:00Z"},
      {"dotted old ios colon form", "7/1/16, 4.56.55 PM: Ana: hi", "Ana", "hi", "2016-07-01T16:56:55Z"},
      {"dotted time, month name first", "Mar 18, 2.56 PM - Ana: hi", "Ana", "hi",
       yearOf(3, 18) + "-03-18T14:56:00Z"},
      {"buddhist era mark", "[3/18/2565 BE, 14:56:01] Ana: hi", "Ana", "hi", "2022-03-18T14:56:01Z",
       "3/18/2565 BE, 14:56:01"},
      {"buddhist era mark, android", "18/03/2565 BE 14:56 - Ana: hi", "Ana", "hi", "2022-03-18T14:56:00Z"},
      {"japanese era year last", "[3/18/R4, 14:56:01] Ana: hi", "Ana", "hi", "2022-03-18T14:56:01Z"},
      {"heisei era year last, day first", "18/03/H31 14:56 - Ana: hi", "Ana", "hi", "2019-03-18T14:56:00Z"},
      {"japanese era year last, time first", "[14:56, 18/3/R4] Ana: hi", "Ana", "hi", "2022-03-18T14:56:00Z"},
      {"a 24-hour time with pm", "18/03/2022, 23:59 PM - Ana: hi", "Ana", "hi", std::nullopt,
       "18/03/2022, 23:59 PM"},
      {"an afternoon hour with am", "3/18/22, 13:10 AM - Ana: hi", "Ana", "hi", std::nullopt},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Json records = ChatArchive::parse(c.line + "\n", chatToday(SystemClock()));
    // Fatal, because the checks below read the first record.
    ASSERT_EQ(records.size(), 1u);
    const Json& record = records[0];
    EXPECT_EQ(record["line"], 1);
    if (c.sender) {
      // The null default makes a missing sender show up as a plain mismatch.
      EXPECT_EQ(record.value("sender", Json()), *c.sender);
    } else {
      // A system line has no sender key at all, rather than an empty or null one.
      EXPECT_FALSE(record.contains("sender"));
    }
    EXPECT_EQ(record["text"], c.text);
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
  // These lines have some marks of a header but lack a needed part. The first has a time, a comma,
  // a dash and a colon but no date; others lack the time, the dash, the year beside an era mark,
  // or the second minute digit. The empty line must be handled as well.
  const std::vector<std::string> lines = {
      "see you at 10:30, ok - bring: keys",
      "Ana, Bob - lunch: 12:30",
      "12/01/2024 - no time: here",
      "[12/01/2024] Ana: no time",
      "12/01/2024, 10.5 - Ana: one minute digit",
      "12/01/2024, 10:15 Ana: no dash",
      "see you at 10.30, ok - bring: keys",
      "12/01/BE 10:15 - Ana: a mark without a year",
      "12/01/X4, 10:15 - Ana: no such era",
      "",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(matchChatHeader(line));
  }
}

// A line that looks meant to start a message counts against "complete" when no shape reads
// it. Dots prove little on their own (prices, versions): a dotted time counts only after a
// date, or first in the line before a comma.
TEST(ChatHeaders, DottedTimesLookLikeHeadersOnlyWhereATimeStands) {
  // This check is looser than matchChatHeader: "12/01/2024, 10:15 Ana: no dash" is no header in
  // the test above, yet it looks like one here. "[14.56, 18/3/2022" counts because the time comes
  // first and a comma follows, while "1.50 each" has no comma and "18.03.22 was the day" has no
  // time.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"18.03.22 14.56 Ana: no dash", true},
      {"[3/18/22, 2.56 PM Ana: no bracket", true},
      {"[14.56, 18/3/2022 Ana: no bracket", true},
      {"2024.01.12 10.01 A: y", true},
      {"1.50 each", false},
      {"3 items at 1.50 each", false},
      {"18.03.22 was the day", false},
      {"12/01/2024, 10:15 Ana: no dash", true},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(looksLikeChatHeader(line), expected);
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
  // In the third row, day-first would read 1 February, 1 March, 2 January, which runs backwards;
  // month-first reads 2 January, 3 January, 1 February and wins. In the second row, 31 can only be
  // a day, so 12/1 is 12 January even though that falls before the line above. In the fourth, both
  // readings keep the order, so month-first stays. In the last, 31 December takes 2021 from above
  // and 1 January moves on to 2022.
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
    const Json records = ChatArchive::parse(c.text, chatToday(SystemClock()));
    std::vector<std::string> timestamps;
    // An undated record adds an empty string, so it shows as a mismatch in its own place instead
    // of shifting the later ones.
    for (const Json& record : records) timestamps.push_back(record.value("timestamp", ""));
    EXPECT_EQ(timestamps, c.timestamps);
  }
}

// ingest returns the reply as it came, so tests can check its counts; stored then loads the same
// archive by the id in that reply, to compare what was really saved.
class ChatIngestHeaders : public ChatHomeTest {
 protected:
  Json ingest(const std::string& name, const std::string& text) {
    return ChatArchive::dispatch({{"op", "chat_ingest"}, {"path", scratch_.write(name, text)}}, environment_, folders(), clock_);
  }
  Json stored(const Json& reply) {
    const Result<Json> archive = ChatArchive::load(reply.value("archive_id", ""), environment_, folders());
    EXPECT_TRUE(archive.ok());
    // A failed load is already recorded above; null is returned so that no value is taken from a
    // failed result.
    return archive ? archive.value()["messages"] : Json();
  }
};

// The header examples of the README's "Chat exports" table, each as written there.
std::vector<std::string> readmeHeaderExamples() {
  // Reads the examples from the README itself, so the table and the reader cannot drift apart
  // unnoticed. Failures are recorded with ADD_FAILURE and an empty list is returned, because a
  // fatal assertion cannot be used in a function that returns a value.
  const char* sourceDirectory = std::getenv("ORVANEL_SOURCE_DIR");
  if (sourceDirectory == nullptr) {
    ADD_FAILURE() << "ctest sets ORVANEL_SOURCE_DIR";
    return {};
  }
  std::ifstream file(std::string(sourceDirectory) + "/README.md", std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  const std::string readme = content.str();
  // The leading line break ties the match to the start of a line, and the closing one to the whole
  // heading.
  const std::size_t section = readme.find("\n## Chat exports\n");
  if (section == std::string::npos) {
    ADD_FAILURE() << "the README has no chat exports section";
    return {};
  }
  std::vector<std::string> examples;
  // The search for the next heading starts one past the line break before this one, or it would
  // find this heading again. If this is the last section, the search gives npos and the huge count
  // is cut off at the end of the text by substr.
  std::istringstream lines(readme.substr(section + 1, readme.find("\n## ", section + 1) - section));
  for (std::string line; std::getline(lines, line);) {
    // Keeps table rows and drops the column titles. A row without backticks adds nothing.
    if (!line.starts_with("| ") || line.starts_with("| shape ")) continue;
    // The end of the first cell. Searching from here skips backticks in the shape's name; if there
    // is no second cell, the position is npos and the loop does not run.
    const std::size_t cells = line.find(" | ");
    // Walks the backticks in pairs and stops at one without a partner. With backticks at 10 and
    // 14, the 3 characters from 11 on are taken. Spaces are kept, because the caller appends the
    // sender straight after the example.
    for (std::size_t open = line.find('`', cells); open != std::string::npos && cells != std::string::npos;) {
      const std::size_t close = line.find('`', open + 1);
      if (close == std::string::npos) break;
      examples.push_back(line.substr(open + 1, close - open - 1));
      open = line.find('`', close + 1);
    }
  }
  return examples;
}

// Every header shape the README promises is read by ingest, dated, with its sender: a shape
// the reader drops fails here by name.
TEST_F(ChatIngestHeaders, EveryShapeTheReadmeShowsIsIngestedAndDated) {
  const std::vector<std::string> examples = readmeHeaderExamples();
  // Without a lower bound, an empty list would let the loop below pass with nothing tested.
  EXPECT_GE(examples.size(), 20u) << "the README's header table was not found whole";
  for (std::size_t i = 0; i < examples.size(); ++i) {
    SCOPED_TRACE(examples[i]);
    // The number gives each example a file of its own. The example must already end in its
    // separator, since "Ana: hi" follows directly.
    const Json reply = ingest("shape-" + std::to_string(i) + ".txt", examples[i] + "Ana: hi\n");
    ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
    EXPECT_EQ(reply["messages"], 1);
    EXPECT_EQ(reply["participants"], Json({"Ana"}));
    // Checked apart from "complete", which stays true for undated records, as the next test shows.
    EXPECT_EQ(reply["undated_records"], 0);
    EXPECT_EQ(reply["complete"], true);
    const Json messages = stored(reply);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains("timestamp"));
    EXPECT_EQ(messages[0]["text"], "hi");
  }
}

// A header whose time cannot be starts its own record, without a timestamp, and is counted;
// the message above it keeps only its own text.
TEST_F(ChatIngestHeaders, AnImpossibleTimeKeepsItsRecordUndated) {
  // 11:58 PM is a valid 12-hour time and becomes 23:58. 23:59 PM and 13:10 AM mix the two clocks,
  // so they get no timestamp instead of a guessed one. Their headers were still read, so all three
  // lines count as header-like and the export stays complete.
  const Json reply = ingest("impossible.txt",
                            "18/03/2022, 11:58 PM - Ana: before\n"
                            "18/03/2022, 23:59 PM - Bob: late\n"
                            "18/03/2022, 13:10 AM - Ana: early\n");
  ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
  EXPECT_EQ(reply["messages"], 3);
  EXPECT_EQ(reply["undated_records"], 2);
  EXPECT_EQ(reply["header_like_lines"], 3);
  EXPECT_EQ(reply["complete"], true);
  EXPECT_EQ(stored(reply), Json::array({
      {{"line", 1}, {"raw_timestamp", "18/03/2022, 11:58 PM"}, {"sender", "Ana"}, {"text", "before"},
       {"timestamp", "2022-03-18T23:58:00Z"}},
      {{"line", 2}, {"raw_timestamp", "18/03/2022, 23:59 PM"}, {"sender", "Bob"}, {"text", "late"}},
      {{"line", 3}, {"raw_timestamp", "18/03/2022, 13:10 AM"}, {"sender", "Ana"}, {"text", "early"}},
  }));
}

// A header whose time no clock shows (an hour past 23, a minute or second past 59) starts its
// own record all the same, undated and counted; the message above keeps its sender, date and
// text.
TEST_F(ChatIngestHeaders, AnImpossibleClockTimeStartsItsOwnUndatedRecord) {
  // These times are not rolled over: 24:05 does not become 00:05 of the next day, and a second of
  // 60 does not become the next minute. Dotted, bracketed and 12-hour forms are covered as well as
  // the plain one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"an hour of 24", "18/03/2022, 24:05"},
      {"a minute of 60", "18/03/2022, 14:60"},
      {"hour and minute out of range", "18/03/2022, 25:61"},
      {"an hour out of range", "12/01/2024, 25:00"},
      {"a dotted hour out of range", "12/01/2024, 24.00"},
      {"a second of 60", "[18/03/2022, 14:56:60]"},
      {"an hour of 24 before pm", "3/18/22, 24:05 PM"},
  };
  int index = 0;
  for (const auto& [name, header] : cases) {
    SCOPED_TRACE(name);
    const std::string separator = header.front() == '[' ? " " : " - ";
    // The raw timestamp is stored without its brackets: "[18/03/2022, 14:56:60]" has 22
    // characters, and the 20 from position 1 on are kept.
    const std::string timestamp = header.front() == '[' ? header.substr(1, header.size() - 2) : header;
    // The valid first line shows whether the bad header disturbs its neighbour. In the last row
    // the two lines even put day and month in opposite order, and the first must still be dated 18
    // March.
    const Json reply = ingest("impossible-" + std::to_string(index++) + ".txt",
                              "18/03/2022, 11:58 - Ana: before\n" + header + separator + "Bob: late\n");
    ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
    EXPECT_EQ(reply["messages"], 2);
    EXPECT_EQ(reply["participants"], Json({"Ana", "Bob"}));
    EXPECT_EQ(reply["undated_records"], 1);
    EXPECT_EQ(reply["header_like_lines"], 2);
    EXPECT_EQ(reply["complete"], true);
    const Json messages = stored(reply);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["text"], "before");
    EXPECT_EQ(messages[0]["timestamp"], "2022-03-18T11:58:00Z");
    // Bob's line has to be a record of its own with line number 2, not more text for Ana's
    // message.
    EXPECT_EQ(messages[1], Json({{"line", 2}, {"raw_timestamp", timestamp}, {"sender", "Bob"}, {"text", "late"}}));
  }
}

// A year no header wrote is a guess, and the answer says so; a year written above the
// yearless headers is no guess.
TEST_F(ChatIngestHeaders, AGuessedYearIsSaid) {
  Json reply = ingest("yearless.txt", "14:56, 18 Mar - Ana: x\n09:00, 19 Mar - Bob: y\n");
  ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
  // The reply holds a number while yearOf returns text, hence the conversion.
  EXPECT_EQ(reply["year_assumed"], std::stoi(yearOf(3, 18)));
  EXPECT_EQ(reply["year_assumed_records"], 2);
  EXPECT_EQ(reply["undated_records"], 0);

  reply = ingest("year-above.txt", "14:56, 18 Mar 2022 - Ana: x\n09:00, 19 Mar - Bob: y\n");
  ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
  // When no year was guessed, both keys are absent rather than zero. The second line took 2022
  // from the header above it.
  EXPECT_FALSE(reply.contains("year_assumed"));
  EXPECT_FALSE(reply.contains("year_assumed_records"));
  EXPECT_EQ(stored(reply)[1]["timestamp"], "2022-03-19T09:00:00Z");

  // Only the records above the first written year are guessed.
  reply = ingest("year-below.txt", "09:00, 17 Mar - Bob: y\n14:56, 18 Mar 2022 - Ana: x\n");
  ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
  // A written year works downwards only: 17 March stands above 2022, so its year comes from
  // today's date, and it is the one record of the two that is counted.
  EXPECT_EQ(reply["year_assumed"], std::stoi(yearOf(3, 17)));
  EXPECT_EQ(reply["year_assumed_records"], 1);
}

}  // namespace
}  // namespace orvanel::engine
