// Writes JSON text by hand so that escaping, key order and number forms are exactly ours.
#include "base/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/utf8.h"

namespace orvanel {
namespace {

class Writer {
 public:
  Writer(std::string& out, JsonStyle style, const JsonSubstitute& substitute, bool keepBytes = false)
      : pretty_(style == JsonStyle::kPretty), keepBytes_(keepBytes), out_(out), substitute_(substitute) {}

  // Returns false after recording the failure in error_.
  bool write(const Json& value, int depth) {
    if (substitute_ && substitute_(out_, value, depth)) return true;
    switch (value.type()) {
      case Json::value_t::null:
        out_ += "null";
        return true;
      case Json::value_t::boolean:
        out_ += value.get<bool>() ? "true" : "false";
        return true;
      case Json::value_t::number_integer:
        out_ += std::to_string(value.get<std::int64_t>());
        return true;
      case Json::value_t::number_unsigned:
        out_ += std::to_string(value.get<std::uint64_t>());
        return true;
      case Json::value_t::number_float:
        return writeDouble(value.get<double>());
      case Json::value_t::string:
        string(value.get_ref<const std::string&>());
        return true;
      case Json::value_t::array:
        return writeArray(value, depth);
      case Json::value_t::object:
        return writeObject(value, depth);
      case Json::value_t::binary:
      case Json::value_t::discarded:
        break;
    }
    error_ = "value is not a JSON type";
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool writeDouble(double number) {
    if (appendJsonNumber(out_, number)) return true;
    error_ = std::isfinite(number) ? "number could not be formatted"
                                   : "invalid number value (non-finite) in JSON write";
    return false;
  }

  void newline(int depth) { appendJsonIndent(out_, depth); }

  void string(std::string_view text) {
    if (!keepBytes_ || isValidUtf8(text)) {
      appendJsonString(out_, text);
      return;
    }
    // Each byte outside a well-formed sequence goes out as the escape of a lone low
    // surrogate, U+DC00 plus the byte, which parseJsonDocumentKeepingBytes turns back.
    out_ += '"';
    std::size_t validFrom = 0;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t length = utf8SequenceLength(text, at);
      if (length != 0) {
        at += length;
        continue;
      }
      appendJsonStringContent(out_, text.substr(validFrom, at - validFrom));
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\udc%02x", static_cast<unsigned char>(text[at]));
      out_ += escape;
      validFrom = ++at;
    }
    appendJsonStringContent(out_, text.substr(validFrom));
    out_ += '"';
  }

  bool writeArray(const Json& array, int depth) {
    if (array.empty()) {
      out_ += "[]";
      return true;
    }
    out_ += '[';
    bool first = true;
    for (const Json& element : array) {
      if (!first) out_ += ',';
      first = false;
      if (pretty_) newline(depth + 1);
      if (!write(element, depth + 1)) return false;
    }
    if (pretty_) newline(depth);
    out_ += ']';
    return true;
  }

  bool writeObject(const Json& object, int depth) {
    if (object.empty()) {
      out_ += "{}";
      return true;
    }
    out_ += '{';
    bool first = true;
    // nlohmann's object_t is a std::map<std::string, ...>: iteration is in byte order.
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (!first) out_ += ',';
      first = false;
      if (pretty_) newline(depth + 1);
      string(it.key());
      out_ += pretty_ ? " : " : ":";
      if (!write(it.value(), depth + 1)) return false;
    }
    if (pretty_) newline(depth);
    out_ += '}';
    return true;
  }

  bool pretty_;
  bool keepBytes_;
  std::string& out_;
  const JsonSubstitute& substitute_;
  std::string error_;
};

// A literal at least this long gets its room at once.
constexpr std::size_t kLargeLiteral = 65536;
// Room kept after a large literal for the short text that usually follows it (closing
// brackets, small members), so that text does not double the buffer.
constexpr std::size_t kRoomAfterLiteral = 4096;

// Makes room for a large literal of `length` bytes before it is appended: growing by
// doubling would copy the whole text written so far once for every doubling. Growth stays
// geometric, so many literals still cost linear time.
void makeRoomForLiteral(std::string& out, std::size_t length) {
  if (length < kLargeLiteral || out.capacity() - out.size() >= length + kRoomAfterLiteral) return;
  out.reserve(std::max(out.size() + length + kRoomAfterLiteral, 2 * out.capacity()));
}

// The length of the escaped form of valid UTF-8 text, quotes excluded.
std::size_t escapedLength(std::string_view text) {
  std::size_t length = text.size();
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\' || byte == '/' || byte == '\b' || byte == '\f' ||
        byte == '\n' || byte == '\r' || byte == '\t') {
      length += 1;
    } else if (byte < 0x20) {
      length += 5;
    }
  }
  return length;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view raw) {
  out += '"';
  appendJsonStringContent(out, raw);
  out += '"';
}

void appendJsonStringContent(std::string& out, std::string_view raw) {
  // Most texts are printable ASCII with nothing to escape: they go out in one piece.
  const auto plain = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\' && byte != '/';
  };
  if (std::all_of(raw.begin(), raw.end(), plain)) {
    makeRoomForLiteral(out, raw.size() + 1);
    out.append(raw);
    return;
  }
  // Only invalid text, which is rare, is copied for its repair.
  std::string repaired;
  if (!isValidUtf8(raw)) repaired = validUtf8(raw);
  const std::string_view text = repaired.empty() ? raw : std::string_view(repaired);
  if (text.size() >= kLargeLiteral) makeRoomForLiteral(out, escapedLength(text) + 1);
  std::size_t plainFrom = 0;  // text[plainFrom, i) needs no escape and is not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c != '/') continue;
    out.append(text.data() + plainFrom, i - plainFrom);
    plainFrom = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        }
    }
  }
  out.append(text.data() + plainFrom, text.size() - plainFrom);
}

bool appendJsonNumber(std::string& out, double number) {
  if (!std::isfinite(number)) return false;
  if (number == std::trunc(number) && std::fabs(number) < 1e15) {
    out += std::to_string(static_cast<long long>(number));
    return true;
  }
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
  if (ec != std::errc()) return false;
  out.append(buffer, end);
  return true;
}

Status<> appendJson(std::string& out, const Json& value, JsonStyle style, int depth,
                    const JsonSubstitute& substitute) {
  Writer writer(out, style, substitute);
  if (!writer.write(value, depth)) return Error{writer.error()};
  return {};
}

void appendJsonIndent(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

Result<std::string> writeJson(const Json& value, JsonStyle style) {
  std::string out;
  if (Status<> written = appendJson(out, value, style); !written) return Error{written.error()};
  return out;
}

Result<std::string> writeJsonKeepingBytes(const Json& value) {
  std::string out;
  const JsonSubstitute none;  // the writer keeps a reference to it
  Writer writer(out, JsonStyle::kCompact, none, true);
  if (!writer.write(value, 0)) return Error{writer.error()};
  return out;
}

}  // namespace orvanel
