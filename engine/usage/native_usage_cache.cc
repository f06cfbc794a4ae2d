// The cache codec. Writing produces the very text of the system's one JSON writer, straight
// from the records; reading checks every field's JSON type and range, so a record is either
// read whole or the document refused. A document in the shape this codec writes is read
// straight into the records, its strings by the general parser's own string scanner; any
// other (white space, unknown or repeated keys, a null, another schema) goes through the
// general parser, whose answer is the same.
#include "engine/usage/native_usage_cache.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/base64.h"
#include "base/json_reader.h"
#include "base/json_writer.h"

namespace orvanel::engine {
namespace {

Json counterObject(const CounterMap& counters) {
  Json object = Json::object();
  // The map hands out names as views, so the key is copied into a string of its own.
  for (const auto& [name, value] : counters) object[std::string(name)] = value;
  return object;
}

Json periodObject(const PeriodMap& periods) {
  Json object = Json::object();
  for (const auto& [key, counters] : periods) object[key] = counterObject(counters);
  return object;
}

// Field readers: each fails (false) when the member is missing or of the wrong kind.
bool readUnsigned(const Json& record, const char* key, std::uint64_t& out) {
  const Json* value = jsonMember(record, key);
  if (value == nullptr) return false;
  // A JSON integer may be held as unsigned or as signed. Both are taken as long as the value is
  // not negative; a number held as floating point is refused, even a whole one such as 5.0.
  if (value->is_number_unsigned()) {
    out = value->get<std::uint64_t>();
    return true;
  }
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    out = static_cast<std::uint64_t>(value->get<std::int64_t>());
    return true;
  }
  return false;
}

bool signedValue(const Json& value, std::int64_t& out) {
  // The unsigned form has to be tested first, because is_number_integer() is true for it as well.
  // Reading 9223372036854775808 as signed would wrap to the smallest 64-bit value; here it exceeds
  // the limit of 9223372036854775807 and is refused.
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(
                                          std::numeric_limits<std::int64_t>::max())) {
      return false;
    }
    out = static_cast<std::int64_t>(value.get<std::uint64_t>());
    return true;
  }
  if (value.is_number_integer()) {
    out = value.get<std::int64_t>();
    return true;
  }
  return false;
}

bool readSigned(const Json& record, const char* key, std::int64_t& out) {
  const Json* value = jsonMember(record, key);
  return value != nullptr && signedValue(*value, out);
}

bool readBool(const Json& record, const char* key, bool& out) {
  const Json* value = jsonMember(record, key);
  // Nothing is converted: a 0 or 1 in place of false or true fails, and `out` keeps its value.
  if (value == nullptr || !value->is_boolean()) return false;
  out = value->get<bool>();
  return true;
}

bool readText(const Json& record, const char* key, std::string& out) {
  const Json* value = jsonMember(record, key);
  if (value == nullptr || !value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

bool readOptionalText(const Json& record, const char* key, std::optional<std::string>& out) {
  const Json* value = jsonMember(record, key);
  // A missing member and a null mean the same, no text, and both succeed. Only a member of another
  // kind fails, which sets this reader apart from readText.
  if (value == nullptr || value->is_null()) {
    out.reset();
    return true;
  }
  if (!value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

bool counterMapOf(const Json& value, CounterMap& out) {
  if (!value.is_object()) return false;
  // Emptied first, so the result replaces what `out` held instead of adding to it. After a failure
  // `out` may hold the counters read up to the bad one, so callers must give up the whole record.
  out.clear();
  for (const auto& [name, count] : value.items()) {
    std::int64_t number = 0;
    if (!signedValue(count, number)) return false;
    out.insert(name, number);
  }
  return true;
}

bool readCounters(const Json& record, const char* key, CounterMap& out) {
  const Json* value = jsonMember(record, key);
  return value != nullptr && counterMapOf(*value, out);
}

bool readPeriods(const Json& record, const char* key, PeriodMap& out) {
  const Json* value = jsonMember(record, key);
  if (value == nullptr || !value->is_object()) return false;
  out.clear();
  for (const auto& [name, counters] : value->items()) {
    CounterMap map;
    // One bad counter map fails the whole set of periods, since a skipped period would quietly
    // lower the counts.
    if (!counterMapOf(counters, map)) return false;
    out.emplace(name, std::move(map));
  }
  return true;
}

// Event identities: Base64 of their 8-byte big-endian forms, one after another.
std::string identitiesText(const std::vector<std::uint64_t>& identities) {
  std::string bytes;
  bytes.reserve(identities.size() * 8);
  for (const std::uint64_t identity : identities) {
    // Takes the highest byte first, whatever the machine's own byte order. The identity 258
    // becomes six zero bytes followed by 1 and 2. The shift binds tighter than the mask, so each
    // round yields a single byte.
    for (int shift = 56; shift >= 0; shift -= 8) bytes += static_cast<char>(identity >> shift & 0xFF);
  }
  return base64Encode(bytes);
}

bool identitiesFrom(std::string_view text, std::vector<std::uint64_t>& out) {
  const std::optional<std::string> bytes = base64Decode(text);
  // Text that is not Base64, or whose bytes do not divide into groups of 8, is refused before
  // `out` is touched; a list of 20 bytes would end in half an identity.
  if (!bytes || bytes->size() % 8 != 0) return false;
  out.clear();
  out.reserve(bytes->size() / 8);
  for (std::size_t at = 0; at < bytes->size(); at += 8) {
    std::uint64_t identity = 0;
    // The cast to unsigned char matters where char is signed: a byte of 0xFF would otherwise widen
    // to -1 and set all the higher bits already gathered.
    for (std::size_t i = 0; i < 8; ++i) identity = identity << 8 | static_cast<unsigned char>((*bytes)[at + i]);
    out.push_back(identity);
  }
  return true;
}

bool readIdentities(const Json& record, const char* key, std::vector<std::uint64_t>& out) {
  const Json* value = jsonMember(record, key);
  return value != nullptr && value->is_string() && identitiesFrom(value->get_ref<const std::string&>(), out);
}

// Fills one record from a parsed object, the slow counterpart of DirectCacheReader::record. A
// member this codec does not know is passed over here, whereas the direct reader gives up on it.
// On false the record may be partly filled and must be dropped.
bool decodeRecord(const Json& object, NativeUsageFile& record) {
  if (!object.is_object()) return false;
  const Json* modified = jsonMember(object, "sourceModified");
  // Any kind of number will do, because a whole modification time may appear in the text without a
  // fraction and then parses as an integer.
  if (modified == nullptr || !modified->is_number()) return false;
  record.sourceModified = modified->get<double>();
  std::string pendingText;
  if (!readText(object, "pending", pendingText)) return false;
  // The pending bytes travel as Base64, so that bytes which are not valid text survive inside a
  // JSON string.
  std::optional<std::string> pending = base64Decode(pendingText);
  if (!pending) return false;
  record.pending = std::move(*pending);
  // The chain stops at the first member that is missing or wrong. Only the two rate members at its
  // end may be absent.
  return readUnsigned(object, "sourceSize", record.sourceSize) &&
         readText(object, "prefix", record.prefix) &&
         readText(object, "contentDigest", record.contentDigest) &&
         readUnsigned(object, "offset", record.offset) &&
         readBool(object, "discardingOversizedLine", record.discardingOversizedLine) &&
         readSigned(object, "droppedLines", record.droppedLines) &&
         readSigned(object, "invalidLines", record.invalidLines) &&
         readSigned(object, "tokenEvents", record.tokenEvents) &&
         readBool(object, "periodsTruncated", record.periodsTruncated) &&
         readCounters(object, "previousCumulative", record.previousCumulative) &&
         readSigned(object, "duplicateEvents", record.duplicateEvents) &&
         readSigned(object, "inheritedEvents", record.inheritedEvents) &&
         readSigned(object, "fallbackEvents", record.fallbackEvents) &&
         readSigned(object, "recoveredEvents", record.recoveredEvents) &&
         readSigned(object, "uncountedEvents", record.uncountedEvents) &&
         readIdentities(object, "countedEvents", record.countedEvents) &&
         readBool(object, "countedEventsTruncated", record.countedEventsTruncated) &&
         readSigned(object, "copiedEvents", record.copiedEvents) &&
         readText(object, "sessionStart", record.sessionStart) &&
         readText(object, "sessionID", record.sessionID) &&
         readText(object, "model", record.model) && readText(object, "tier", record.tier) &&
         readPeriods(object, "costBuckets", record.costBuckets) &&
         readCounters(object, "totals", record.totals) &&
         readPeriods(object, "hourly", record.hourly) &&
         readPeriods(object, "daily", record.daily) &&
         readPeriods(object, "monthly", record.monthly) &&
         readOptionalText(object, "latestRateTimestamp", record.latestRateTimestamp) &&
         readOptionalText(object, "latestRateJSON", record.latestRateJSON);
}


// Serves signed and unsigned fields alike. The longest outputs, -9223372036854775808 and
// 18446744073709551615, take 20 characters each.
template <typename Integer>
void appendInteger(std::string& out, Integer value) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;  // 24 characters hold every 64-bit integer
  out.append(digits, end);
}

// The record's keys in the writer's (byte) order, each written with its value.
void appendCacheCounters(std::string& out, const CounterMap& counters) {
  out += '{';
  bool first = true;
  // The map walks its slots and other names merged in byte order, so the text needs no sorting
  // here to agree with the JSON writer's key order.
  for (const auto& [name, value] : counters) {
    if (!first) out += ',';
    first = false;
    appendJsonString(out, name);
    out += ':';
    appendInteger(out, value);
  }
  out += '}';
}

void appendCachePeriods(std::string& out, const PeriodMap& periods) {
  out += '{';
  bool first = true;
  for (const auto& [key, counters] : periods) {
    if (!first) out += ',';
    first = false;
    appendJsonString(out, key);
    out += ':';
    appendCacheCounters(out, counters);
  }
  out += '}';
}

// Writes the key without escaping, so it may be used only for fixed names that hold no quote,
// backslash or control character. Names that come from data go through appendJsonString.
void appendCacheKey(std::string& out, const char* key) {
  out += '"';
  out += key;
  out += "\":";
}

// False only for a modification time the writer refuses.
bool appendCacheRecord(std::string& out, const NativeUsageFile& record) {
  // The keys below stand in byte order by hand, for example "sessionID" before "sessionStart"
  // because 'I' sorts before 'S'. A key put elsewhere would still be read back, but the text would
  // no longer equal what the general writer makes of encodeUsageFile. A new field also needs its
  // place there, in decodeRecord and in the reader's Field, kNames and switch.
  out += '{';
  appendCacheKey(out, "contentDigest");
  appendJsonString(out, record.contentDigest);
  out += ',';
  appendCacheKey(out, "copiedEvents");
  appendInteger(out, record.copiedEvents);
  out += ',';
  appendCacheKey(out, "costBuckets");
  appendCachePeriods(out, record.costBuckets);
  out += ',';
  appendCacheKey(out, "countedEvents");
  appendJsonString(out, identitiesText(record.countedEvents));
  out += ',';
  appendCacheKey(out, "countedEventsTruncated");
  out += record.countedEventsTruncated ? "true" : "false";
  out += ',';
  appendCacheKey(out, "daily");
  appendCachePeriods(out, record.daily);
  out += ',';
  appendCacheKey(out, "discardingOversizedLine");
  out += record.discardingOversizedLine ? "true" : "false";
  out += ',';
  appendCacheKey(out, "droppedLines");
  appendInteger(out, record.droppedLines);
  out += ',';
  appendCacheKey(out, "duplicateEvents");
  appendInteger(out, record.duplicateEvents);
  out += ',';
  appendCacheKey(out, "fallbackEvents");
  appendInteger(out, record.fallbackEvents);
  out += ',';
  appendCacheKey(out, "hourly");
  appendCachePeriods(out, record.hourly);
  out += ',';
  appendCacheKey(out, "inheritedEvents");
  appendInteger(out, record.inheritedEvents);
  out += ',';
  appendCacheKey(out, "invalidLines");
  appendInteger(out, record.invalidLines);
  out += ',';
  // An absent text leaves out its key altogether instead of writing null. The comma belongs to the
  // optional part, and "model" always follows, so no comma is left over or missing whichever of
  // the two texts is present.
  if (record.latestRateJSON) {
    appendCacheKey(out, "latestRateJSON");
    appendJsonString(out, *record.latestRateJSON);
    out += ',';
  }
  if (record.latestRateTimestamp) {
    appendCacheKey(out, "latestRateTimestamp");
    appendJsonString(out, *record.latestRateTimestamp);
    out += ',';
  }
  appendCacheKey(out, "model");
  appendJsonString(out, record.model);
  out += ',';
  appendCacheKey(out, "monthly");
  appendCachePeriods(out, record.monthly);
  out += ',';
  appendCacheKey(out, "offset");
  appendInteger(out, record.offset);
  out += ',';
  appendCacheKey(out, "pending");
  appendJsonString(out, base64Encode(record.pending));
  out += ',';
  appendCacheKey(out, "periodsTruncated");
  out += record.periodsTruncated ? "true" : "false";
  out += ',';
  appendCacheKey(out, "prefix");
  appendJsonString(out, record.prefix);
  out += ',';
  appendCacheKey(out, "previousCumulative");
  appendCacheCounters(out, record.previousCumulative);
  out += ',';
  appendCacheKey(out, "recoveredEvents");
  appendInteger(out, record.recoveredEvents);
  out += ',';
  appendCacheKey(out, "sessionID");
  appendJsonString(out, record.sessionID);
  out += ',';
  appendCacheKey(out, "sessionStart");
  appendJsonString(out, record.sessionStart);
  out += ',';
  appendCacheKey(out, "sourceModified");
  // Leaves a half-written record in `out`, so the caller must not use the text after a false.
  if (!appendJsonNumber(out, record.sourceModified)) return false;
  out += ',';
  appendCacheKey(out, "sourceSize");
  appendInteger(out, record.sourceSize);
  out += ',';
  appendCacheKey(out, "tier");
  appendJsonString(out, record.tier);
  out += ',';
  appendCacheKey(out, "tokenEvents");
  appendInteger(out, record.tokenEvents);
  out += ',';
  appendCacheKey(out, "totals");
  appendCacheCounters(out, record.totals);
  out += ',';
  appendCacheKey(out, "uncountedEvents");
  appendInteger(out, record.uncountedEvents);
  out += '}';
  return true;
}

// Reads a document in exactly the shape appendRecord writes, straight into the records.
// Every method answers false for anything outside that shape, valid JSON or not; the
// caller then reads the document with the general parser instead.
class DirectCacheReader {
 public:
  // Keeps only pointers into the caller's text, which must outlive the reader. One reader serves
  // one pass: the methods move at_ forward and, apart from realNumber, do not go back after a
  // failure.
  explicit DirectCacheReader(std::string_view text)
      : at_(text.data()), end_(text.data() + text.size()) {}

  // Accepts the two members in either order, but each exactly once. A repeated or unknown key, or
  // another schema, ends the direct reading. The files may already be in `cache` by then, so a
  // false makes its content worthless.
  bool document(NativeUsageCache& cache) {
    if (!take('{')) return false;
    bool sawFiles = false;
    bool sawSchema = false;
    std::string key;
    do {
      key.clear();
      if (!string(key) || !take(':')) return false;
      if (key == "files" && !sawFiles) {
        sawFiles = true;
        if (!files(cache)) return false;
      } else if (key == "schema" && !sawSchema) {
        sawSchema = true;
        if (!string(cache.schema) || cache.schema != kUsageCacheSchema) return false;
      } else {
        return false;
      }
    } while (take(','));
    // Requires the text to end right after the brace; even a final newline sends the document to
    // the general parser.
    return take('}') && at_ == end_ && sawFiles && sawSchema;
  }

 private:
  // The record's keys, each a bit of the set read so far.
  enum Field : unsigned {
    // The order must match kNames in field(), where the index of a name becomes its Field. All
    // required fields stand before kLatestRateTimestamp, as the mask below counts on that. There
    // are 31 fields, so their bits just fit a 32-bit unsigned.
    kSourceSize, kSourceModified, kPrefix, kContentDigest, kOffset, kPending,
    kDiscardingOversizedLine, kDroppedLines, kInvalidLines, kTokenEvents, kPeriodsTruncated,
    kPreviousCumulative, kDuplicateEvents, kInheritedEvents, kFallbackEvents, kRecoveredEvents,
    kSessionStart, kSessionID, kModel, kTier, kCostBuckets, kTotals, kHourly, kDaily, kMonthly,
    kUncountedEvents, kCountedEvents, kCountedEventsTruncated, kCopiedEvents, kLatestRateTimestamp,
    kLatestRateJSON, kFieldCount
  };
  // kLatestRateTimestamp is 29, so this sets bits 0 to 28, the 29 required fields. The two
  // optional texts have bits 29 and 30 and stay outside.
  static constexpr unsigned kRequiredFields = (1u << kLatestRateTimestamp) - 1;

  // Moves on only after a match. The loops over `take(',')` and the tests for an optional sign or
  // point rely on a failed try leaving the position alone.
  bool take(char c) {
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }

  bool literal(std::string_view word) {
    // The length is compared first, so that memcmp never reads past the end of the text.
    if (static_cast<std::size_t>(end_ - at_) < word.size() ||
        std::memcmp(at_, word.data(), word.size()) != 0) {
      return false;
    }
    at_ += word.size();
    return true;
  }

  // A string, read as the general parser reads one.
  bool string(std::string& out) { return scanJsonString(at_, end_, out); }

  // Decimal digits without a leading zero, as a magnitude that fits 64 bits, not followed
  // by a fraction or an exponent.
  bool magnitude(std::uint64_t& out) {
    const char* start = at_;
    out = 0;
    while (at_ < end_ && *at_ >= '0' && *at_ <= '9') {
      const std::uint64_t digit = static_cast<std::uint64_t>(*at_ - '0');
      // Tests before multiplying, as the product itself could wrap. With 1844674407370955161
      // gathered so far, a further 5 gives exactly 2^64 - 1 and passes, while for a 6 the bound
      // falls to 1844674407370955160 and the number is refused.
      if (out > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
      out = out * 10 + digit;
      ++at_;
    }
    // No digits at all, or a leading zero as in "007", is not a JSON number; a lone "0" is.
    if (at_ == start || (*start == '0' && at_ - start > 1)) return false;
    // Stopping at the point in "12.5" must count as a failure, or an integer field would take the
    // 12. It also tells realNumber to try the text as a fraction.
    return at_ == end_ || (*at_ != '.' && *at_ != 'e' && *at_ != 'E');
  }

  bool unsignedNumber(std::uint64_t& out) { return magnitude(out); }

  bool signedNumber(std::int64_t& out) {
    const bool negative = take('-');
    std::uint64_t value = 0;
    if (!magnitude(value)) return false;
    constexpr std::uint64_t kLargest = std::numeric_limits<std::int64_t>::max();
    if (!negative) {
      if (value > kLargest) return false;
      out = static_cast<std::int64_t>(value);
    } else {
      // The negative side reaches one further than the positive one. Its last magnitude, 2^63,
      // does not fit a signed 64-bit integer, so it cannot be converted and then negated and is
      // given as the minimum directly.
      if (value > kLargest + 1) return false;
      out = value == kLargest + 1 ? std::numeric_limits<std::int64_t>::min()
                                  : -static_cast<std::int64_t>(value);
    }
    return true;
  }

  // Any JSON number, as the general parser reads it into a double.
  bool realNumber(double& out) {
    // Up to three attempts from the same start: a signed integer, then an unsigned one for values
    // from 2^63 up, then a fraction, an exponent or a whole number beyond 64 bits. A failed
    // attempt leaves the position somewhere inside the number, so it is put back before the next.
    const char* start = at_;
    std::int64_t whole = 0;
    if (signedNumber(whole)) {
      out = static_cast<double>(whole);
      return true;
    }
    at_ = start;
    std::uint64_t positive = 0;
    if (magnitude(positive)) {
      out = static_cast<double>(positive);
      return true;
    }
    at_ = start;
    // A fraction or an exponent: the JSON grammar first, then the correctly rounded value.
    take('-');
    // The grammar is checked by hand because from_chars also takes forms that JSON lacks, such as
    // ".5", "1." or "inf".
    if (at_ == end_ || *at_ < '0' || *at_ > '9') return false;
    // Nothing but a point or an exponent may follow a leading zero. Of "01.5" only the 0 is
    // consumed, and the caller then fails on the 1 where it expects a comma or a brace.
    if (*at_ == '0') {
      ++at_;
    } else {
      while (at_ < end_ && *at_ >= '0' && *at_ <= '9') ++at_;
    }
    if (take('.')) {
      if (at_ == end_ || *at_ < '0' || *at_ > '9') return false;
      while (at_ < end_ && *at_ >= '0' && *at_ <= '9') ++at_;
    }
    if (at_ < end_ && (*at_ == 'e' || *at_ == 'E')) {
      ++at_;
      if (at_ < end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      if (at_ == end_ || *at_ < '0' || *at_ > '9') return false;
      while (at_ < end_ && *at_ >= '0' && *at_ <= '9') ++at_;
    }
    const auto [stop, error] = std::from_chars(start, at_, out);
    // The conversion must use up exactly the characters that passed the grammar. A number too
    // large for a double, such as 1e999, gives an error code and is refused.
    return error == std::errc() && stop == at_ && std::isfinite(out);
  }

  bool boolean(bool& out) {
    if (literal("true")) {
      out = true;
      return true;
    }
    // After a word that is neither, `out` is false as well, so only the return value tells whether
    // a boolean was read.
    out = false;
    return literal("false");
  }

  bool counters(CounterMap& out) {
    if (!take('{')) return false;
    // The empty object is settled before the loop, because each round insists on a key. For the
    // same reason a comma before the closing brace fails: it starts a round that finds no key.
    if (take('}')) return true;
    std::string name;
    do {
      name.clear();
      std::int64_t value = 0;
      if (!string(name) || !take(':') || !signedNumber(value)) return false;
      // A repeated name ends the direct reading, so what a repetition means is left to the general
      // parser alone.
      if (!out.insert(name, value)) return false;
    } while (take(','));
    return take('}');
  }

  bool periods(PeriodMap& out) {
    if (!take('{')) return false;
    if (take('}')) return true;
    std::string key;
    do {
      key.clear();
      CounterMap map;
      if (!string(key) || !take(':') || !counters(map)) return false;
      // The writer puts keys in order, so each new key belongs at the end.
      const std::size_t before = out.size();
      out.emplace_hint(out.end(), std::move(key), std::move(map));
      // An unchanged size shows that the key was there already. The map would keep the first value
      // without a word, so the repetition is caught here.
      if (out.size() == before) return false;
    } while (take(','));
    return take('}');
  }

  bool optionalText(std::optional<std::string>& out) {
    // Null is accepted although the writer leaves absent texts out, which matches
    // readOptionalText. Otherwise an empty string is put in place first, as the scanner needs a
    // string to fill.
    if (literal("null")) {
      out.reset();
      return true;
    }
    out.emplace();
    return string(*out);
  }

  bool field(std::string_view key, NativeUsageFile& record, unsigned& seen) {
    static constexpr std::string_view kNames[kFieldCount] = {
        "sourceSize", "sourceModified", "prefix", "contentDigest", "offset", "pending",
        "discardingOversizedLine", "droppedLines", "invalidLines", "tokenEvents",
        "periodsTruncated", "previousCumulative", "duplicateEvents", "inheritedEvents",
        "fallbackEvents", "recoveredEvents", "sessionStart", "sessionID", "model", "tier",
        "costBuckets", "totals", "hourly", "daily", "monthly", "uncountedEvents",
        "countedEvents", "countedEventsTruncated", "copiedEvents", "latestRateTimestamp",
        "latestRateJSON"};
    // Finds the key by a plain search, and the index found is both the Field and the bit in
    // `seen`. A name not in the table ends at kFieldCount and is refused before that number is
    // used as a shift.
    unsigned which = 0;
    while (which < kFieldCount && kNames[which] != key) ++which;
    if (which == kFieldCount || (seen & (1u << which)) != 0) return false;
    // Marked before the value is read. That does no harm when the value then fails, because the
    // failure ends the whole document.
    seen |= 1u << which;
    switch (static_cast<Field>(which)) {
      case kSourceSize: return unsignedNumber(record.sourceSize);
      case kSourceModified: return realNumber(record.sourceModified);
      case kPrefix: return string(record.prefix);
      case kContentDigest: return string(record.contentDigest);
      case kOffset: return unsignedNumber(record.offset);
      case kPending: {
        std::string text;
        if (!string(text)) return false;
        std::optional<std::string> bytes = base64Decode(text);
        if (!bytes) return false;
        record.pending = std::move(*bytes);
        return true;
      }
      case kDiscardingOversizedLine: return boolean(record.discardingOversizedLine);
      case kDroppedLines: return signedNumber(record.droppedLines);
      case kInvalidLines: return signedNumber(record.invalidLines);
      case kTokenEvents: return signedNumber(record.tokenEvents);
      case kPeriodsTruncated: return boolean(record.periodsTruncated);
      case kPreviousCumulative: return counters(record.previousCumulative);
      case kDuplicateEvents: return signedNumber(record.duplicateEvents);
      case kInheritedEvents: return signedNumber(record.inheritedEvents);
      case kFallbackEvents: return signedNumber(record.fallbackEvents);
      case kRecoveredEvents: return signedNumber(record.recoveredEvents);
      case kSessionStart: return string(record.sessionStart);
      case kSessionID: return string(record.sessionID);
      // Model and tier are emptied first, so that the result does not depend on what a new record
      // starts with.
      case kModel: record.model.clear(); return string(record.model);
      case kTier: record.tier.clear(); return string(record.tier);
      case kCostBuckets: return periods(record.costBuckets);
      case kTotals: return counters(record.totals);
      case kHourly: return periods(record.hourly);
      case kDaily: return periods(record.daily);
      case kMonthly: return periods(record.monthly);
      case kUncountedEvents: return signedNumber(record.uncountedEvents);
      case kCountedEvents: {
        std::string text;
        return string(text) && identitiesFrom(text, record.countedEvents);
      }
      case kCountedEventsTruncated: return boolean(record.countedEventsTruncated);
      case kCopiedEvents: return signedNumber(record.copiedEvents);
      case kLatestRateTimestamp: return optionalText(record.latestRateTimestamp);
      case kLatestRateJSON: return optionalText(record.latestRateJSON);
      case kFieldCount: break;
    }
    return false;
  }

  bool record(NativeUsageFile& out) {
    if (!take('{')) return false;
    unsigned seen = 0;
    std::string key;
    // An empty object passes the syntax but not the mask below, which sees no field read. The same
    // mask refuses a record that lacks just one required field, whatever the order of its keys.
    if (!take('}')) {
      do {
        key.clear();
        if (!string(key) || !take(':') || !field(key, out, seen)) return false;
      } while (take(','));
      if (!take('}')) return false;
    }
    return (seen & kRequiredFields) == kRequiredFields;
  }

  bool files(NativeUsageCache& cache) {
    if (!take('{')) return false;
    if (take('}')) return true;
    std::string path;
    do {
      path.clear();
      // A fresh record for each path, so nothing carries over from the one before. counters() and
      // periods() add to the maps they are given without clearing them and rely on that.
      NativeUsageFile file;
      if (!string(path) || !take(':') || !record(file)) return false;
      const std::size_t before = cache.files.size();
      cache.files.emplace_hint(cache.files.end(), std::move(path), std::move(file));
      if (cache.files.size() == before) return false;
    } while (take(','));
    return take('}');
  }

  const char* at_;
  const char* end_;
};

// About the length of a record's text, a little over rather than under, so that the
// document is written into one buffer instead of one that is moved as it doubles.
std::size_t estimatedRecordText(const std::string& path, const NativeUsageFile& record) {
  // The fixed keys and short values, and one counter object with its six numbers.
  constexpr std::size_t kRecordKeys = 1024;
  // The six names have 103 characters; quotes, colons, commas and braces bring that to 128, which
  // leaves 96, or 16 digits for each number.
  constexpr std::size_t kCounterObject = 224;
  // The path counts twice to leave room for escapes. Base64 turns 3 bytes into 4 characters: 100
  // pending bytes need 136, and the formula gives 33 * 4 + 8 = 140. An identity of 8 bytes takes
  // 10.67 characters, rounded up to 11. A single counter gets 48: the longest fixed name with 24,
  // 4 for quotes, colon and comma, and 20 for the number.
  std::size_t length = kRecordKeys + 2 * path.size() + record.pending.size() / 3 * 4 + 8 +
                       record.prefix.size() + record.sessionStart.size() +
                       record.sessionID.size() + record.model.size() + record.tier.size() +
                       record.countedEvents.size() * 11 +
                       (record.previousCumulative.size() + record.totals.size()) * 48;
  if (record.latestRateJSON) length += 2 * record.latestRateJSON->size();
  if (record.latestRateTimestamp) length += record.latestRateTimestamp->size();
  for (const PeriodMap* periods : {&record.costBuckets, &record.hourly, &record.daily, &record.monthly}) {
    // The 4 stands for the key's two quotes, the colon and the comma.
    for (const auto& [key, counters] : *periods) length += key.size() + 4 + kCounterObject;
  }
  return length;
}

// The one writer of the document's text: appends it to `out` one piece at a time (the
// opening with the first record, each further record, the closing) and hands `out` to
// `pieceWritten` after each, which may take the piece and clear the buffer. False when
// `pieceWritten` answers false (the rest is not written) or for a record the writer
// refuses (a non-finite modification time).
template <typename PieceWritten>
bool writeUsageCache(const NativeUsageCache& cache, std::string& out, PieceWritten&& pieceWritten) {
  // Not handed over by itself: it waits in `out` for the first record. With no files the loop does
  // nothing, and the whole document, {"files":{},"schema":...}, goes out as a single piece.
  out += "{\"files\":{";
  bool first = true;
  for (const auto& [path, record] : cache.files) {
    if (!first) out += ',';
    first = false;
    appendJsonString(out, path);
    out += ':';
    // The order matters: a record the writer refuses is never handed to `pieceWritten`. The two
    // causes of a false look the same to the caller.
    if (!appendCacheRecord(out, record) || !pieceWritten(out)) return false;
  }
  out += "},\"schema\":";
  appendJsonString(out, cache.schema);
  out += '}';
  return pieceWritten(out);
}

}  // namespace

Json encodeUsageFile(const NativeUsageFile& record) {
  // The same members as appendCacheRecord writes, here as a JSON value. The order of this list is
  // free, since it is the writer that puts keys in order.
  Json object = {
      {"sourceSize", record.sourceSize},
      {"sourceModified", record.sourceModified},
      {"prefix", record.prefix},
      {"contentDigest", record.contentDigest},
      {"offset", record.offset},
      {"pending", base64Encode(record.pending)},
      {"discardingOversizedLine", record.discardingOversizedLine},
      {"droppedLines", record.droppedLines},
      {"invalidLines", record.invalidLines},
      {"tokenEvents", record.tokenEvents},
      {"periodsTruncated", record.periodsTruncated},
      {"previousCumulative", counterObject(record.previousCumulative)},
      {"duplicateEvents", record.duplicateEvents},
      {"inheritedEvents", record.inheritedEvents},
      {"fallbackEvents", record.fallbackEvents},
      {"recoveredEvents", record.recoveredEvents},
      {"uncountedEvents", record.uncountedEvents},
      {"countedEvents", identitiesText(record.countedEvents)},
      {"countedEventsTruncated", record.countedEventsTruncated},
      {"copiedEvents", record.copiedEvents},
      {"sessionStart", record.sessionStart},
      {"sessionID", record.sessionID},
      {"model", record.model},
      {"tier", record.tier},
      {"costBuckets", periodObject(record.costBuckets)},
      {"totals", counterObject(record.totals)},
      {"hourly", periodObject(record.hourly)},
      {"daily", periodObject(record.daily)},
      {"monthly", periodObject(record.monthly)},
  };
  if (record.latestRateTimestamp) object["latestRateTimestamp"] = *record.latestRateTimestamp;
  if (record.latestRateJSON) object["latestRateJSON"] = *record.latestRateJSON;
  return object;
}

Result<std::string> encodeUsageCache(const NativeUsageCache& cache) {
  std::size_t estimate = 64;
  // Walks the records once for their lengths before writing. A wrong estimate costs only memory or
  // another growth of the buffer, not the correctness of the text.
  for (const auto& [path, record] : cache.files) estimate += estimatedRecordText(path, record);
  std::string out;
  out.reserve(estimate);
  // The whole text stays in the one buffer.
  if (!writeUsageCache(cache, out, [](std::string&) { return true; })) {
    // The callback above always answers true, so a false can come only from a modification time
    // that is not finite.
    return Error{"invalid number value (non-finite) in JSON write"};
  }
  return out;
}

bool usageCacheEncodesTo(const NativeUsageCache& cache, std::string_view bytes) {
  // Each piece is compared where it would stand in the text, then cleared (not freed), so
  // that the buffer never holds more than one record.
  std::string piece;
  std::size_t at = 0;
  const auto matches = [&](std::string& written) {
    // `at` never exceeds the size of `bytes`, so the subtraction cannot wrap. The length test also
    // keeps memcmp inside `bytes` when they are shorter than the text.
    if (bytes.size() - at < written.size() ||
        std::memcmp(bytes.data() + at, written.data(), written.size()) != 0) {
      return false;
    }
    at += written.size();
    written.clear();
    return true;
  };
  // Stops at the first piece that differs, so a change in an early record costs little. The last
  // test is needed for bytes that begin with the whole text and then go on.
  return writeUsageCache(cache, piece, matches) && at == bytes.size();
}

Result<DecodedUsageCache> decodeUsageCache(std::string_view bytes) {
  {
    // Lives in a block of its own: if the direct reading fails halfway, the files it gathered
    // vanish here and the general path starts from an empty result.
    DecodedUsageCache direct;
    direct.cache.schema.clear();
    if (DirectCacheReader(bytes).document(direct.cache)) return direct;
  }
  const Error invalid{"usage cache JSON is invalid"};
  Result<Json> document = parseJsonDocument(bytes);
  // The parser's own error is replaced, so every refusal carries the same message.
  if (!document) return invalid;
  const Json* schema = jsonMember(document.value(), "schema");
  if (schema == nullptr || !schema->is_string()) return invalid;
  DecodedUsageCache decoded;
  // Checked before the files are looked at, as another schema may shape them differently. This
  // counts as success, with the flag set and no files read, so callers must test otherSchema
  // before they take the cache for an empty one.
  if (schema->get_ref<const std::string&>() != kUsageCacheSchema) {
    decoded.otherSchema = true;
    return decoded;
  }
  const Json* files = jsonMember(document.value(), "files");
  if (files == nullptr || !files->is_object()) return invalid;
  for (const auto& [path, object] : files->items()) {
    NativeUsageFile record;
    // One bad record refuses the whole document, even when others before it were read in full.
    if (!decodeRecord(object, record)) return invalid;
    decoded.cache.files.emplace(path, std::move(record));
  }
  return decoded;
}

}  // namespace orvanel::engine
