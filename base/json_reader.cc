// Parses JSON with nlohmann after one bounded pre-scan that enforces the nesting limit and
// repairs lone surrogate escapes, which nlohmann would otherwise reject.
#include "base/json_reader.h"

#include <cctype>
#include <optional>
#include <string>

namespace orvanel {
namespace {

std::optional<unsigned> hexQuad(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t k = at; k < at + 4; ++k) {
    const char c = text[k];
    value <<= 4;
    if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
  }
  return value;
}

bool isHigh(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Copies the text, replacing lone surrogate escapes by \uFFFD, and checks the depth.
// Syntax errors are left for the parser to find. Unchanged stretches are copied whole.
Result<std::string> prepare(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;  // text[copied, i) still has to be copied unchanged
  const auto replaceEscape = [&](std::size_t at) {
    out.append(text.substr(copied, at - copied));
    out += "\\uFFFD";
    copied = at + 6;
  };
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!inString) {
      if (c == '"') {
        inString = true;
      } else if (c == '[' || c == '{') {
        if (++depth > kMaxJsonDepth) return Error{"JSON nesting is deeper than 512 levels"};
      } else if (c == ']' || c == '}') {
        --depth;
      }
      continue;
    }
    if (c == '"') {
      inString = false;
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) continue;
    if (text[i + 1] != 'u') {
      ++i;
      continue;
    }
    const std::optional<unsigned> unit = hexQuad(text, i + 2);
    if (!unit) continue;  // malformed escape: the parser reports it
    if (isHigh(*unit)) {
      const bool pairFollows = i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u';
      const std::optional<unsigned> next = pairFollows ? hexQuad(text, i + 8) : std::nullopt;
      if (next && isLow(*next)) {
        i += 11;
        continue;
      }
      replaceEscape(i);
      i += 5;
      continue;
    }
    if (isLow(*unit)) replaceEscape(i);
    i += 5;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

Result<Json> parseJsonDocument(std::string_view text) {
  Result<std::string> prepared = prepare(text);
  if (!prepared) return Error{prepared.error()};
  Json value = Json::parse(prepared.value(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return Error{"the text is not valid JSON"};
  if (!value.is_object() && !value.is_array()) {
    return Error{"the top level of a JSON document must be an object or an array"};
  }
  return value;
}

}  // namespace orvanel
