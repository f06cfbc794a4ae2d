// The message header that starts a record of a chat export, in every shape the phones'
// exports write: Android's "DATE[,] TIME - ", iOS's "[DATE, TIME] " and "[TIME, DATE] ",
// old iOS's "DATE, TIME: ", old Android's "TIME, D Mon[ YYYY] - ", "Mon D, TIME - " and
// "D Mon TIME - ". A time's fields are parted by colons or by dots ("14.56.01"). A header
// is read field by field, never by a loose pattern, so message text
// that merely holds ", " or " - " is never taken for one. The date's fields are kept as
// written: whether a numeric date is day-first or month-first is decided for a whole export
// (ChatDating), never for one line.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace orvanel::engine {

// A date as a header writes it.
struct ChatHeaderDate {
  enum class Kind {
    kNumeric,    // first/second/year: day and month in an order the export decides
    kYearFirst,  // year/month/day
    kNamed,      // a month name: day and month known, the year possibly missing
  };
  Kind kind = Kind::kNumeric;
  int first = 0;   // kNumeric: the first field; kYearFirst and kNamed: the month
  int second = 0;  // kNumeric: the second field; kYearFirst and kNamed: the day
  // The full year: two-digit years are 20YY, a Buddhist-era year (above 2400, or marked
  // " BE") loses 543, a Japanese era year ("R4", "H31") in the year's place is converted.
  int year = 0;
  bool hasYear = true;
  char separator = '/';  // of a numeric date: '/', '.' or '-'
};

struct ChatHeaderTime {
  int hour = 0;  // 0-23, day part applied
  int minute = 0;
  int second = 0;
  bool twelveHour = false;  // a day-part marker was written
  bool englishDayPart = false;  // that marker was a plain "AM" or "PM" (any case)
  // False for a time no clock shows: an hour above 23, a minute or second above 59 ("24:05",
  // "14:60", "25:61"), or an hour of 13 to 23 written with a day part ("23:59 PM", "13:10 AM").
  // Such a header still starts its record, which then has no time.
  bool possible = true;
};

struct ChatHeader {
  std::string_view timestamp;  // the header's date and time as written (a view of the line)
  std::string_view rest;       // what follows the header: "Name: text" or a system text
  bool bracketed = false;      // the iOS "[...]" form
  ChatHeaderDate date;
  ChatHeaderTime time;
};

// The header at the start of `line` (valid UTF-8 without line breaks), or nothing. Before
// matching, U+200E, U+200F, U+FEFF, U+202A and U+202C at the line's start and around the
// brackets are passed over, U+202F and U+00A0 read as blanks, Arabic-Indic digits as digits
// and U+060C as a comma; the views still show the line's own bytes.
std::optional<ChatHeader> matchChatHeader(std::string_view line);

// Whether the line looks like it was meant to start a message: after the marks above, it
// begins with "[" or a digit and holds a time ("d:dd") within its first 48 bytes. Used only
// to tell how much of an export was understood.
bool looksLikeChatHeader(std::string_view line);

// The sender and text of a header's rest: the sender is what stands before the first ":"
// (trimmed of blanks and direction marks), the text follows it after one optional blank.
// Nothing when the rest holds no ":" or the sender would be empty.
struct ChatSenderSplit {
  std::string_view sender;
  std::string_view text;
};
std::optional<ChatSenderSplit> splitChatSender(std::string_view rest);

// The text without the blanks (Unicode Zs, tabs) and direction marks (U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069, U+FEFF) at both its ends.
std::string_view trimmedChatName(std::string_view text);

}  // namespace orvanel::engine
