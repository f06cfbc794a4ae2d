// A single-pass recursive-descent parser that builds nlohmann values directly. It accepts
// exactly what nlohmann's own parser accepts (strict RFC 8259 syntax, a leading UTF-8 byte
// order mark, well-formed UTF-8 in strings, the last of duplicate keys winning, the same
// integer, unsigned and floating-point number types, a NUL byte after the value ending the
// input), except that a lone UTF-16 surrogate
// escape becomes U+FFFD instead of failing.
#include "base/json_reader.h"

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/utf8.h"

namespace orvanel {
namespace {

constexpr const char* kTooDeep = "JSON nesting is deeper than 512 levels";

// Whether the bracket nesting outside strings ever passes the limit. Run only on a
// failed parse, to report the nesting error where the text has one, syntax errors or not.
bool nestingTooDeep(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '"')
        inString = false;
      else if (c == '\\')
        ++i;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The escapes writeJsonKeepingBytes gives the bytes of a string that are not UTF-8.
constexpr unsigned kKeptByteFirst = 0xDC80;
constexpr unsigned kKeptByteLast = 0xDCFF;

bool isHigh(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Reads one JSON string; `at_` is the caller's position, moved as the text is read.
class StringScanner {
 public:
  StringScanner(const char*& at, const char* end, bool keepBytes = false)
      : at_(at), end_(end), keepBytes_(keepBytes) {}

  // The string starting at the quote at at_, appended to `out` decoded.
  bool string(std::string& out) { return scan(&out); }

  // The same checks without decoding: the string is only read past.
  bool skip() { return scan(nullptr); }

 private:
  bool scan(std::string* out) {
    ++at_;
    bool roomMade = false;
    std::string unit;  // a skipped escape's decoded bytes
    for (;;) {
      const char* run = at_;
      skipPlainWords();
      while (at_ < end_) {
        const unsigned char c = static_cast<unsigned char>(*at_);
        if (c == '"' || c == '\\' || c < 0x20) break;
        if (c < 0x80) {
          ++at_;
          continue;
        }
        const std::size_t length =
            utf8SequenceLength(std::string_view(at_, static_cast<std::size_t>(end_ - at_)), 0);
        if (length == 0) return false;
        at_ += length;
      }
      if (out != nullptr) out->append(run, static_cast<std::size_t>(at_ - run));
      if (at_ == end_) return false;
      const char c = *at_;
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c != '\\') return false;  // an unescaped control character
      if (out == nullptr) {
        unit.clear();
        if (!escape(unit)) return false;
        continue;
      }
      if (!roomMade) {
        roomMade = true;
        makeRoomForRest(*out);
      }
      if (!escape(*out)) return false;
    }
  }

  // Moves at_ over plain ASCII: no quote, backslash, control character or byte of a longer
  // UTF-8 sequence. Long strings (Base64 payloads, whose "/" is written "\/") are mostly
  // such runs: sixteen bytes are looked at together and at_ stops on the first byte that is
  // not plain; eight-byte words take the rest, and the byte loop takes over at the first
  // word that is not plain.
  void skipPlainWords() {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    // As signed bytes, both the control characters and every byte from 0x80 up lie below
    // 0x20.
    const __m128i space = _mm_set1_epi8(0x20);
    while (end_ - at_ >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at_));
      const __m128i special =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                       _mm_cmplt_epi8(bytes, space));
      const int mask = _mm_movemask_epi8(special);
      if (mask != 0) {
        at_ += __builtin_ctz(static_cast<unsigned>(mask));
        return;
      }
      at_ += 16;
    }
#endif
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    while (end_ - at_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, at_, 8);
      const std::uint64_t quotes = word ^ (kOnes * '"');
      const std::uint64_t backslashes = word ^ (kOnes * '\\');
      // A byte below 0x20, a zero byte of either XOR, or a high bit: then some byte of the
      // word needs the byte loop.
      const std::uint64_t special = ((word - kOnes * 0x20) & ~word) | ((quotes - kOnes) & ~quotes) |
                                    ((backslashes - kOnes) & ~backslashes) | word;
      if ((special & kHighs) != 0) return;
      at_ += 8;
    }
  }

  // A long string with escapes would otherwise be appended run by run, its buffer copied at
  // every doubling: the rest of its text up to the closing quote bounds what it decodes to
  // (escapes only shrink), so that much room is made at once.
  void makeRoomForRest(std::string& out) const {
    constexpr std::ptrdiff_t kLongRest = 65536;
    if (end_ - at_ < kLongRest) return;
    const char* quote = at_;
    while (quote < end_ && *quote != '"') quote += *quote == '\\' && end_ - quote > 1 ? 2 : 1;
    if (quote < end_ && quote - at_ >= kLongRest) {
      out.reserve(out.size() + static_cast<std::size_t>(quote - at_));
    }
  }

  // The four hex digits at `from` (after "\u"), or -1.
  long hexQuad(const char* from) const {
    if (end_ - from < 4) return -1;
    long unit = 0;
    for (int k = 0; k < 4; ++k) {
      const int digit = hexDigit(from[k]);
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    return unit;
  }

 public:
  // The escape whose backslash is at at_, appended to `out` decoded.
  bool escape(std::string& out) {
    if (end_ - at_ < 2) return false;
    const char kind = at_[1];
    at_ += 2;
    switch (kind) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    const long unit = hexQuad(at_);
    if (unit < 0) return false;
    at_ += 4;
    const unsigned u = static_cast<unsigned>(unit);
    if (isHigh(u)) {
      if (end_ - at_ >= 6 && at_[0] == '\\' && at_[1] == 'u') {
        const long next = hexQuad(at_ + 2);
        if (next >= 0 && isLow(static_cast<unsigned>(next))) {
          at_ += 6;
          appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (static_cast<unsigned>(next) - 0xDC00));
          return true;
        }
      }
      appendUtf8(out, 0xFFFD);  // a lone high surrogate
      return true;
    }
    if (keepBytes_ && u >= kKeptByteFirst && u <= kKeptByteLast) {
      out += static_cast<char>(u - 0xDC00);  // a byte of a string that is not UTF-8
      return true;
    }
    appendUtf8(out, isLow(u) ? 0xFFFD : u);
    return true;
  }

 private:
  const char*& at_;
  const char* end_;
  bool keepBytes_;
};

class Parser {
 public:
  Parser(std::string_view text, JsonSetAside* setAside, JsonMemberFilter keep = nullptr,
         bool keepBytes = false)
      : at_(text.data()),
        end_(text.data() + text.size()),
        setAside_(setAside),
        keep_(keep),
        keepBytes_(keepBytes) {}

  // Parses one value and the trailing white space; false on any syntax error.
  bool document(Json& out) {
    if (end_ - at_ >= 3 && std::memcmp(at_, "\xEF\xBB\xBF", 3) == 0) at_ += 3;
    skipSpace();
    if (!value(out, 0)) return false;
    skipSpace();
    // nlohmann's lexer reads a NUL byte as the end of the input: whatever follows it
    // after a complete value is ignored.
    return at_ == end_ || *at_ == '\0';
  }

 private:
  void skipSpace() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }

  bool literal(const char* word, std::size_t length) {
    if (static_cast<std::size_t>(end_ - at_) < length || std::memcmp(at_, word, length) != 0) {
      return false;
    }
    at_ += length;
    return true;
  }

  bool value(Json& out, int depth) {
    if (at_ == end_) return false;
    switch (*at_) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"': {
        out = std::string();
        return string(out.get_ref<std::string&>());
      }
      case 't':
        out = true;
        return literal("true", 4);
      case 'f':
        out = false;
        return literal("false", 5);
      case 'n':
        out = nullptr;
        return literal("null", 4);
      default:
        return number(out);
    }
  }

  bool object(Json& out, int depth) {
    if (depth > kMaxJsonDepth) return false;
    ++at_;
    out = Json::object();
    Json::object_t& members = out.get_ref<Json::object_t&>();
    skipSpace();
    if (at_ < end_ && *at_ == '}') {
      ++at_;
      return true;
    }
    std::string key;
    for (;;) {
      if (at_ == end_ || *at_ != '"') return false;
      key.clear();
      if (!string(key)) return false;
      skipSpace();
      if (at_ == end_ || *at_ != ':') return false;
      ++at_;
      skipSpace();
      const bool setAside = setAside_ != nullptr && depth == setAside_->level &&
                            key == setAside_->key && at_ < end_ && *at_ == '"';
      if (keep_ != nullptr && !keep_(depth, key)) {
        if (!skip(depth)) return false;
      } else {
        // A repeated key takes the later value, as nlohmann does.
        Json& slot = members.insert_or_assign(std::move(key), Json()).first->second;
        if (setAside) {
          if (!setAsideString(slot)) return false;
        } else if (!value(slot, depth)) {
          return false;
        }
      }
      skipSpace();
      if (at_ == end_) return false;
      if (*at_ == ',') {
        ++at_;
        skipSpace();
        continue;
      }
      if (*at_ != '}') return false;
      ++at_;
      return true;
    }
  }

  // value() without building anything: the same text is accepted and refused.
  bool skip(int depth) {
    if (at_ == end_) return false;
    switch (*at_) {
      case '{':
      case '[':
        return skipContainer(depth + 1);
      case '"':
        return StringScanner(at_, end_).skip();
      case 't':
        return literal("true", 4);
      case 'f':
        return literal("false", 5);
      case 'n':
        return literal("null", 4);
      default: {
        Json number;
        return this->number(number);
      }
    }
  }

  // object() or array() without building anything.
  bool skipContainer(int depth) {
    if (depth > kMaxJsonDepth) return false;
    const char close = *at_ == '{' ? '}' : ']';
    ++at_;
    skipSpace();
    if (at_ < end_ && *at_ == close) {
      ++at_;
      return true;
    }
    for (;;) {
      if (close == '}') {
        if (at_ == end_ || *at_ != '"' || !StringScanner(at_, end_).skip()) return false;
        skipSpace();
        if (at_ == end_ || *at_ != ':') return false;
        ++at_;
        skipSpace();
      }
      if (!skip(depth)) return false;
      skipSpace();
      if (at_ == end_) return false;
      if (*at_ == ',') {
        ++at_;
        skipSpace();
        continue;
      }
      if (*at_ != close) return false;
      ++at_;
      return true;
    }
  }

  bool array(Json& out, int depth) {
    if (depth > kMaxJsonDepth) return false;
    ++at_;
    out = Json::array();
    Json::array_t& elements = out.get_ref<Json::array_t&>();
    skipSpace();
    if (at_ < end_ && *at_ == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      elements.emplace_back();
      if (!value(elements.back(), depth)) return false;
      skipSpace();
      if (at_ == end_) return false;
      if (*at_ == ',') {
        ++at_;
        skipSpace();
        continue;
      }
      if (*at_ != ']') return false;
      ++at_;
      return true;
    }
  }

  // The string starting at the quote at at_, appended to `out` decoded.
  bool string(std::string& out) { return StringScanner(at_, end_, keepBytes_).string(out); }

  // The string starting at the quote at at_, checked and listed undecoded; `slot` is left
  // an empty string.
  bool setAsideString(Json& slot) {
    const char* quote = at_;
    if (!StringScanner(at_, end_).skip()) return false;
    slot = std::string();
    setAside_->found.emplace_back(&slot, std::string_view(quote + 1, static_cast<std::size_t>(at_ - quote - 2)));
    return true;
  }

  // A number as nlohmann reads it: integers that fit are signed (negative) or unsigned,
  // every other number is a finite double.
  bool number(Json& out) {
    const char* start = at_;
    bool negative = false;
    if (*at_ == '-') {
      negative = true;
      ++at_;
    }
    if (at_ == end_) return false;
    if (*at_ == '0') {
      ++at_;
    } else if (*at_ >= '1' && *at_ <= '9') {
      while (at_ < end_ && *at_ >= '0' && *at_ <= '9') ++at_;
    } else {
      return false;
    }
    bool integral = true;
    if (at_ < end_ && *at_ == '.') {
      integral = false;
      ++at_;
      if (at_ == end_ || *at_ < '0' || *at_ > '9') return false;
      while (at_ < end_ && *at_ >= '0' && *at_ <= '9') ++at_;
    }
    if (at_ < end_ && (*at_ == 'e' || *at_ == 'E')) {
      integral = false;
      ++at_;
      if (at_ < end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      if (at_ == end_ || *at_ < '0' || *at_ > '9') return false;
      while (at_ < end_ && *at_ >= '0' && *at_ <= '9') ++at_;
    }
    std::string token(start, at_);
    if (integral) {
      char* stop = nullptr;
      errno = 0;
      if (negative) {
        const long long number = std::strtoll(token.c_str(), &stop, 10);
        if (errno == 0) {
          out = static_cast<std::int64_t>(number);
          return true;
        }
      } else {
        const unsigned long long number = std::strtoull(token.c_str(), &stop, 10);
        if (errno == 0) {
          out = static_cast<std::uint64_t>(number);
          return true;
        }
      }
    }
    // strtod reads the locale's decimal point, as nlohmann arranges too.
    const char point = *std::localeconv()->decimal_point;
    if (point != '.') {
      for (char& c : token) {
        if (c == '.') c = point;
      }
    }
    const double number = std::strtod(token.c_str(), nullptr);
    if (!(number - number == 0)) return false;  // overflow to infinity
    out = number;
    return true;
  }

  const char* at_;
  const char* end_;
  JsonSetAside* setAside_;
  JsonMemberFilter keep_;
  bool keepBytes_;
};

Result<Json> parsed(std::string_view text, JsonSetAside* setAside, JsonMemberFilter keep = nullptr,
                    bool keepBytes = false) {
  Json value;
  if (!Parser(text, setAside, keep, keepBytes).document(value)) {
    if (nestingTooDeep(text)) return Error{kTooDeep};
    return Error{"the text is not valid JSON"};
  }
  if (!value.is_object() && !value.is_array()) {
    return Error{"the top level of a JSON document must be an object or an array"};
  }
  return value;
}

}  // namespace

bool scanJsonString(const char*& at, const char* end, std::string& out) {
  if (at == end || *at != '"') return false;
  return StringScanner(at, end).string(out);
}

Result<Json> parseJsonDocument(std::string_view text) { return parsed(text, nullptr); }

Result<Json> parseJsonDocumentKeepingBytes(std::string_view text) {
  return parsed(text, nullptr, nullptr, true);
}

Result<Json> parseJsonDocument(std::string_view text, JsonSetAside& setAside) {
  setAside.found.clear();
  return parsed(text, &setAside);
}

Result<Json> parseJsonDocument(std::string_view text, JsonMemberFilter keep) {
  return parsed(text, nullptr, keep);
}

std::optional<std::string_view> JsonSetAside::rawText(const Json* value) const {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  for (auto entry = found.rbegin(); entry != found.rend(); ++entry) {
    if (entry->first == value) return entry->second;
  }
  return std::nullopt;
}

std::size_t decodeJsonStringTo(std::string_view raw, char* dest) {
  const char* at = raw.data();
  const char* const end = raw.data() + raw.size();
  char* out = dest;
  std::string unit;
  while (at < end) {
    const void* found = std::memchr(at, '\\', static_cast<std::size_t>(end - at));
    const char* backslash = found != nullptr ? static_cast<const char*>(found) : end;
    const std::size_t run = static_cast<std::size_t>(backslash - at);
    // The text may lie under `out`: memmove, and only ever backwards.
    if (out != at) std::memmove(out, at, run);
    out += run;
    at = backslash;
    if (at == end) break;
    unit.clear();
    // The text was checked, so every escape decodes.
    StringScanner(at, end).escape(unit);
    std::memcpy(out, unit.data(), unit.size());
    out += unit.size();
  }
  return static_cast<std::size_t>(out - dest);
}

}  // namespace orvanel
