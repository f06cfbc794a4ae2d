// A header is read from a normalised copy of the line's first bytes (marks dropped, the
// exports' other blanks, digits and comma made ASCII), with each normalised byte remembering
// where it stood, so that the answer's views show the line as written. Every field is read
// by a forward walk over at most those first bytes: a line of any length costs the same.
#include "engine/chat/chat_header.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace orvanel::engine {
namespace {

// Headers are short: the normalised window covers the line's first bytes only.
constexpr std::size_t kWindowBytes = 200;

// The length of the direction mark at `at`, or 0.
std::size_t directionMarkLength(std::string_view text, std::size_t at) {
  if (at + 3 > text.size()) return 0;
  const auto b0 = static_cast<unsigned char>(text[at]);
  const auto b1 = static_cast<unsigned char>(text[at + 1]);
  const auto b2 = static_cast<unsigned char>(text[at + 2]);
  if (b0 == 0xE2 && b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE))) return 3;
  if (b0 == 0xE2 && b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return 3;
  if (b0 == 0xEF && b1 == 0xBB && b2 == 0xBF) return 3;
  return 0;
}

// The length of the blank (space, tab or another Unicode Zs) at `at`, or 0.
std::size_t blankLength(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c == ' ' || c == '\t') return 1;
  if (c < 0x80) return 0;
  const std::string_view rest = text.substr(at);
  if (rest.starts_with("\xC2\xA0")) return 2;
  if (rest.size() < 3) return 0;
  const auto b1 = static_cast<unsigned char>(rest[1]);
  const auto b2 = static_cast<unsigned char>(rest[2]);
  if (c == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;
  if (c == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xAF)) return 3;
  if (c == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;
  if (c == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;
  return 0;
}

// The normalised start of a line: `bytes[i]` came from the line's byte `origin[i]`;
// origin[size] is where the window ends in the line.
class Window {
 public:
  explicit Window(std::string_view line) {
    std::size_t at = 0;
    // A header never stands behind more than a few marks: the walk ends early on a line of them.
    while (at < line.size() && size_ + 1 < kWindowBytes && at < 4 * kWindowBytes) {
      if (const std::size_t mark = directionMarkLength(line, at)) {
        at += mark;
        continue;
      }
      const auto c = static_cast<unsigned char>(line[at]);
      std::size_t length = 1;
      char out = static_cast<char>(c);
      if (c >= 0x80) {
        const std::size_t blank = blankLength(line, at);
        const auto b1 = at + 1 < line.size() ? static_cast<unsigned char>(line[at + 1]) : 0;
        if (blank != 0) {
          length = blank;
          out = ' ';
        } else if (c == 0xD9 && b1 >= 0xA0 && b1 <= 0xA9) {  // Arabic-Indic digits
          length = 2;
          out = static_cast<char>('0' + (b1 - 0xA0));
        } else if (c == 0xDB && b1 >= 0xB0 && b1 <= 0xB9) {  // Extended Arabic-Indic digits
          length = 2;
          out = static_cast<char>('0' + (b1 - 0xB0));
        } else if (c == 0xD8 && b1 == 0x8C) {  // Arabic comma
          length = 2;
          out = ',';
        }
      }
      bytes_[size_] = out;
      origin_[size_] = static_cast<std::uint32_t>(at);
      ++size_;
      at += length;
    }
    origin_[size_] = static_cast<std::uint32_t>(at);
  }

  std::string_view text() const { return {bytes_.data(), size_}; }
  std::size_t origin(std::size_t at) const { return origin_[at]; }

 private:
  std::array<char, kWindowBytes> bytes_{};
  std::array<std::uint32_t, kWindowBytes + 1> origin_{};
  std::size_t size_ = 0;
};

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::size_t at = 0;

  bool done() const { return at >= text_.size(); }
  char charAt(std::size_t position) const { return text_[position]; }
  char peek() const { return done() ? '\0' : text_[at]; }

  bool take(char c) {
    if (peek() != c) return false;
    ++at;
    return true;
  }

  std::size_t skipBlanks() {
    const std::size_t start = at;
    while (!done() && (text_[at] == ' ' || text_[at] == '\t')) ++at;
    return at - start;
  }

  // `minimum` to `maximum` digits.
  std::optional<int> number(std::size_t minimum, std::size_t maximum, std::size_t* count = nullptr) {
    std::size_t n = 0;
    int value = 0;
    while (n < maximum && at + n < text_.size() && isAsciiDigit(text_[at + n])) {
      value = value * 10 + (text_[at + n] - '0');
      ++n;
    }
    if (n < minimum || (at + n < text_.size() && isAsciiDigit(text_[at + n]))) return std::nullopt;
    at += n;
    if (count != nullptr) *count = n;
    return value;
  }

  // Whether `word` stands here, ASCII letters compared without case; a word that ends in
  // a letter must not run on into another letter.
  bool takeWord(std::string_view word) {
    if (text_.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (lower(text_[at + i]) != lower(word[i])) return false;
    }
    const std::size_t end = at + word.size();
    if (isAsciiLetter(word.back()) && end < text_.size() && isAsciiLetter(text_[end])) return false;
    at = end;
    return true;
  }

 private:
  std::string_view text_;
};

enum class DayPart { kMorning, kAfternoon, kNight };

struct DayPartWord {
  std::string_view word;
  DayPart part;
};

// The day-part markers the exports write after the time, longest spelling first where one
// begins another.
constexpr std::array<DayPartWord, 22> kDayPartsAfter = {{
    {"in the morning", DayPart::kMorning}, {"in the afternoon", DayPart::kAfternoon},
    {"in the evening", DayPart::kAfternoon}, {"at night", DayPart::kNight},
    {"a. m.", DayPart::kMorning}, {"p. m.", DayPart::kAfternoon},
    {"a.m.", DayPart::kMorning}, {"p.m.", DayPart::kAfternoon},
    {"a. m", DayPart::kMorning}, {"p. m", DayPart::kAfternoon},
    {"a.m", DayPart::kMorning}, {"p.m", DayPart::kAfternoon},
    {"am", DayPart::kMorning}, {"pm", DayPart::kAfternoon},
    {"vorm.", DayPart::kMorning}, {"nachm.", DayPart::kAfternoon},
    {"sa", DayPart::kMorning}, {"ch", DayPart::kAfternoon},
    {"\xD8\xB5", DayPart::kMorning}, {"\xD9\x85", DayPart::kAfternoon},            // ص م
    {"\xE5\x8D\x88\xE5\x89\x8D", DayPart::kMorning}, {"\xE5\x8D\x88\xE5\xBE\x8C", DayPart::kAfternoon},  // 午前 午後
}};

// Markers written before the time.
constexpr std::array<DayPartWord, 6> kDayPartsBefore = {{
    {"\xE5\x8D\x88\xE5\x89\x8D", DayPart::kMorning}, {"\xE5\x8D\x88\xE5\xBE\x8C", DayPart::kAfternoon},  // 午前 午後
    {"\xEC\x98\xA4\xEC\xA0\x84", DayPart::kMorning}, {"\xEC\x98\xA4\xED\x9B\x84", DayPart::kAfternoon},  // 오전 오후
    {"\xE4\xB8\x8A\xE5\x8D\x88", DayPart::kMorning}, {"\xE4\xB8\x8B\xE5\x8D\x88", DayPart::kAfternoon},  // 上午 下午
}};

std::optional<DayPart> takeDayPart(Reader& r, const DayPartWord* words, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (r.takeWord(words[i].word)) return words[i].part;
  }
  return std::nullopt;
}

std::optional<ChatHeaderTime> readTime(Reader& r) {
  const std::size_t start = r.at;
  std::optional<DayPart> part = takeDayPart(r, kDayPartsBefore.data(), kDayPartsBefore.size());
  if (part) r.skipBlanks();
  const std::optional<int> hour = r.number(1, 2);
  // Hours, minutes and seconds are parted by colons, or by dots in some locales' exports.
  const char separator = r.peek();
  if (!hour || (separator != ':' && separator != '.') || !r.take(separator)) {
    r.at = start;
    return std::nullopt;
  }
  const std::optional<int> minute = r.number(2, 2);
  if (!minute) {
    r.at = start;
    return std::nullopt;
  }
  ChatHeaderTime time{*hour, *minute, 0, false};
  if (const std::size_t beforeSeconds = r.at; r.take(separator)) {
    if (const std::optional<int> second = r.number(2, 2)) {
      time.second = *second;
    } else {
      r.at = beforeSeconds;
    }
  }
  if (!part) {
    const std::size_t beforeMarker = r.at;
    r.skipBlanks();
    const std::size_t markerStart = r.at;
    part = takeDayPart(r, kDayPartsAfter.data(), kDayPartsAfter.size());
    if (!part) r.at = beforeMarker;
    time.englishDayPart = part && r.at - markerStart == 2 && lower(r.charAt(markerStart + 1)) == 'm' &&
                          (lower(r.charAt(markerStart)) == 'a' || lower(r.charAt(markerStart)) == 'p');
  }
  // A time no clock shows ("24:05", "14:60", "25:61") is still written in a time's shape:
  // the header starts its record, which then has no time.
  time.possible = time.hour <= 23 && time.minute <= 59 && time.second <= 59;
  if (part) {
    // A 24-hour reading with a day part ("23:59 PM") is still a header, of no time.
    time.possible = time.possible && time.hour <= 12;
    time.twelveHour = true;
    const int h = time.hour % 12;
    switch (*part) {
      case DayPart::kMorning: time.hour = h; break;
      case DayPart::kAfternoon: time.hour = h + 12; break;
      // "at night" runs from the evening into the small hours.
      case DayPart::kNight: time.hour = time.hour >= 6 && time.hour < 12 ? h + 12 : h; break;
    }
  }
  return time;
}

constexpr std::array<std::string_view, 12> kMonthNames = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<std::string_view, 12> kFullMonthNames = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};

// A month name (full, "Sept" or three letters, an optional "." after), 1-12.
std::optional<int> readMonthName(Reader& r) {
  for (std::size_t i = 0; i < 12; ++i) {
    if (r.takeWord(kFullMonthNames[i]) || (i == 8 && r.takeWord("sept")) || r.takeWord(kMonthNames[i])) {
      r.take('.');
      return static_cast<int>(i) + 1;
    }
  }
  return std::nullopt;
}

// The full year of a written year: two digits are 20YY, a Buddhist-era year (above 2400)
// loses 543.
int fullYear(int written, std::size_t digits) {
  if (digits <= 2) return 2000 + written;
  if (written > 2400) return written - 543;
  return written;
}

// A Japanese era year ("R4", "H30"), converted; nothing when none stands here.
std::optional<int> readEraYear(Reader& r) {
  static constexpr std::array<std::pair<char, int>, 4> kEras = {{{'R', 2018}, {'H', 1988}, {'S', 1925}, {'T', 1911}}};
  for (const auto& [letter, base] : kEras) {
    const std::size_t start = r.at;
    if (!r.take(letter)) continue;
    if (const std::optional<int> year = r.number(1, 2); year && *year >= 1) return base + *year;
    r.at = start;
  }
  return std::nullopt;
}

// The Buddhist era's mark after a year (" BE"), taken with the blanks before it.
bool takeBuddhistEraMark(Reader& r) {
  const std::size_t start = r.at;
  r.skipBlanks();
  if (r.takeWord("BE")) return true;
  r.at = start;
  return false;
}

// A numeric date: "a/b/y" (also with "." or "-"), or year first "y/m/d".
std::optional<ChatHeaderDate> readNumericDate(Reader& r) {
  const std::size_t start = r.at;
  ChatHeaderDate date;
  std::size_t firstDigits = 0;
  std::optional<int> first;
  const std::optional<int> era = readEraYear(r);
  if (!era) first = r.number(1, 4, &firstDigits);
  const char separator = r.peek();
  if ((!era && !first) || (separator != '/' && separator != '.' && separator != '-')) {
    r.at = start;
    return std::nullopt;
  }
  r.take(separator);
  const std::optional<int> second = r.number(1, 2);
  if (!second || !r.take(separator)) {
    r.at = start;
    return std::nullopt;
  }
  std::size_t thirdDigits = 0;
  const std::optional<int> thirdEra = era ? std::nullopt : readEraYear(r);
  const std::optional<int> third = thirdEra ? thirdEra : r.number(1, 4, &thirdDigits);
  if (!third) {
    r.at = start;
    return std::nullopt;
  }
  date.separator = separator;
  if (thirdEra) {
    date.kind = ChatHeaderDate::Kind::kNumeric;
    date.first = *first;
    date.second = *second;
    date.year = *thirdEra;
    return date;
  }
  if (era || firstDigits >= 3) {
    if (thirdDigits > 2) {
      r.at = start;
      return std::nullopt;
    }
    date.kind = ChatHeaderDate::Kind::kYearFirst;
    date.year = era ? *era : fullYear(*first, firstDigits);
    date.first = *second;
    date.second = *third;
    return date;
  }
  if (thirdDigits != 2 && thirdDigits != 4) {
    r.at = start;
    return std::nullopt;
  }
  date.kind = ChatHeaderDate::Kind::kNumeric;
  date.first = *first;
  date.second = *second;
  date.year = thirdDigits == 4 && takeBuddhistEraMark(r) ? *third - 543 : fullYear(*third, thirdDigits);
  return date;
}

// A date with its month named: day first ("18 Mar", "18 Mar 2022") or month first ("Mar 18",
// "Mar 18, 2022"). A year stands after blanks, behind a comma when the month comes first.
std::optional<ChatHeaderDate> readNamedDate(Reader& r, bool dayFirst) {
  const std::size_t start = r.at;
  std::optional<int> day;
  std::optional<int> month;
  if (dayFirst) {
    day = r.number(1, 2);
    if (day && r.skipBlanks() > 0) month = readMonthName(r);
  } else {
    month = readMonthName(r);
    if (month && r.skipBlanks() > 0) day = r.number(1, 2);
  }
  if (!day || !month) {
    r.at = start;
    return std::nullopt;
  }
  ChatHeaderDate date{ChatHeaderDate::Kind::kNamed, *month, *day, 0, false, ' '};
  const std::size_t beforeYear = r.at;
  std::size_t digits = 0;
  if ((dayFirst || r.take(',')) && r.skipBlanks() > 0) {
    if (const std::optional<int> year = r.number(4, 4, &digits); year && r.peek() != ':') {
      date.year = fullYear(*year, digits);
      date.hasYear = true;
      return date;
    }
  }
  r.at = beforeYear;
  return date;
}

std::optional<ChatHeaderDate> readDayMonth(Reader& r) { return readNamedDate(r, true); }
std::optional<ChatHeaderDate> readMonthDay(Reader& r) { return readNamedDate(r, false); }

using DateReader = std::optional<ChatHeaderDate> (*)(Reader&);

// An order a header's timestamp is written in: a date, then a comma or blanks (or both), then a
// time; or a time, a comma, blanks and a date. The date readers are tried in turn.
struct TimestampOrder {
  bool dateFirst;
  bool commaRequired;                // between the two, else a comma or blanks will do
  std::array<DateReader, 3> dates;  // a null ends the list
};

constexpr std::array<TimestampOrder, 2> kTimestampOrders = {{
    {true, false, {readNumericDate, readDayMonth, readMonthDay}},
    {false, true, {readNumericDate, readDayMonth, nullptr}},
}};

// Takes the break between date and time; whether it is one the order allows.
bool takeBreak(Reader& r, bool commaRequired) {
  const bool comma = r.take(',');
  if (commaRequired && !comma) return false;
  return r.skipBlanks() > 0 || comma;
}

// The header's date and time, written in `order`; false, with nothing taken, when they are not.
bool readTimestamp(Reader& r, const TimestampOrder& order, ChatHeader& header) {
  const std::size_t start = r.at;
  for (const DateReader readDate : order.dates) {
    if (readDate == nullptr) break;
    r.at = start;
    std::optional<ChatHeaderDate> date;
    std::optional<ChatHeaderTime> time;
    if (order.dateFirst) {
      date = readDate(r);
      if (date && takeBreak(r, order.commaRequired)) time = readTime(r);
    } else {
      time = readTime(r);
      // The time and the break read the same before every date: one that fails, fails them all.
      if (!time || !takeBreak(r, order.commaRequired)) break;
      date = readDate(r);
    }
    if (date && time) {
      header.date = *date;
      header.time = *time;
      return true;
    }
  }
  r.at = start;
  return false;
}

// Whether `start` opens with a date and a dotted time ("18.03.22 14.56", "[3/18/22, 2.56 PM")
// or with a dotted time and a comma ("[14.56, 18/3/2022"). Dots alone prove little (prices,
// versions), so a dotted time counts only in one of these two places.
bool startsWithDottedTimestamp(std::string_view start) {
  Reader r(start);
  r.take('[');
  const std::size_t first = r.at;
  const auto dottedTime = [&r] {
    return r.number(1, 2).has_value() && r.take('.') && r.number(2, 2).has_value();
  };
  if (dottedTime() && r.take(',')) return true;
  r.at = first;
  for (int field = 0; field < 3; ++field) {
    if (!r.number(1, 4)) return false;
    if (field < 2 && !r.take('/') && !r.take('.') && !r.take('-')) return false;
  }
  r.take(',');
  return r.skipBlanks() > 0 && dottedTime();
}

bool startsLikeHeader(std::string_view n) {
  if (n.empty()) return false;
  const char c = n.front();
  return c == '[' || isAsciiDigit(c) || isAsciiLetter(c) || static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

std::optional<ChatHeader> matchChatHeader(std::string_view line) {
  // Cheap refusals first: every header holds a ":" or "." (its time) near its start.
  const std::size_t probe = std::min<std::size_t>(line.size(), 96);
  if (probe == 0 || (std::memchr(line.data(), ':', probe) == nullptr && std::memchr(line.data(), '.', probe) == nullptr))
    return std::nullopt;
  const Window window(line);
  const std::string_view n = window.text();
  if (!startsLikeHeader(n)) return std::nullopt;
  Reader r(n);
  ChatHeader header;
  header.bracketed = r.take('[');
  if (header.bracketed) r.skipBlanks();
  const std::size_t timestampStart = r.at;
  const auto readsTimestamp = [&](const TimestampOrder& order) { return readTimestamp(r, order, header); };
  if (std::none_of(kTimestampOrders.begin(), kTimestampOrders.end(), readsTimestamp)) return std::nullopt;
  const std::size_t timestampEnd = r.at;
  std::size_t restStart = 0;
  if (header.bracketed) {
    r.skipBlanks();
    if (!r.take(']')) return std::nullopt;
    r.skipBlanks();
    restStart = r.at;
  } else {
    const std::size_t blanks = r.skipBlanks();
    if (blanks > 0 && r.take('-') && (r.done() || r.skipBlanks() > 0)) {
      restStart = r.at;
    } else if (blanks == 0 && r.take(':') && r.skipBlanks() > 0 &&
               header.date.kind != ChatHeaderDate::Kind::kNamed) {
      restStart = r.at;  // the old iOS "DATE, TIME: " form
    } else {
      return std::nullopt;
    }
  }
  const std::size_t rawStart = window.origin(timestampStart);
  header.timestamp = line.substr(rawStart, window.origin(timestampEnd) - rawStart);
  header.rest = line.substr(window.origin(restStart));
  // Marks between the header and the sender are no part of either.
  while (const std::size_t mark = directionMarkLength(header.rest, 0)) header.rest.remove_prefix(mark);
  return header;
}

bool looksLikeChatHeader(std::string_view line) {
  std::size_t at = 0;
  while (const std::size_t mark = directionMarkLength(line, at)) at += mark;
  if (at >= line.size()) return false;
  const char c = line[at];
  if (c != '[' && !isAsciiDigit(c) && !(static_cast<unsigned char>(c) == 0xD9 || static_cast<unsigned char>(c) == 0xDB))
    return false;
  const std::string_view start = line.substr(at, 48);
  for (std::size_t i = 1; i + 2 < start.size(); ++i) {
    if (start[i] == ':' && isAsciiDigit(start[i - 1]) && isAsciiDigit(start[i + 1]) && isAsciiDigit(start[i + 2])) return true;
  }
  // Arabic-Indic digits around the colon.
  for (std::size_t i = 2; i + 2 < start.size(); ++i) {
    if (start[i] == ':' && (static_cast<unsigned char>(start[i - 2]) == 0xD9 || static_cast<unsigned char>(start[i - 2]) == 0xDB))
      return true;
  }
  return startsWithDottedTimestamp(start);
}

std::string_view trimmedChatName(std::string_view text) {
  for (;;) {
    if (text.empty()) return text;
    if (const std::size_t n = blankLength(text, 0) + directionMarkLength(text, 0); n > 0) {
      text.remove_prefix(n);
      continue;
    }
    break;
  }
  for (;;) {
    std::size_t start = text.size();
    if (start == 0) return text;
    --start;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const std::size_t length = text.size() - start;
    if (blankLength(text, start) == length || directionMarkLength(text, start) == length) {
      text.remove_suffix(length);
      continue;
    }
    return text;
  }
}

std::optional<ChatSenderSplit> splitChatSender(std::string_view rest) {
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view sender = trimmedChatName(rest.substr(0, colon));
  if (sender.empty()) return std::nullopt;
  std::string_view text = rest.substr(colon + 1);
  if (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  else if (text.starts_with("\xC2\xA0")) text.remove_prefix(2);
  return ChatSenderSplit{sender, text};
}

}  // namespace orvanel::engine
