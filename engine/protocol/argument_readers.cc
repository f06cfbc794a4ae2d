// Number reading follows the C locale whatever the process locale is.
#include "engine/protocol/argument_readers.h"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <limits>

#include "base/json_writer.h"

namespace orvanel::engine {
namespace {

locale_t cLocale() {
  static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

bool isLeadingWhiteSpace(char c) {
  return c == '\0' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

std::string_view trimHorizontal(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> option(const Words& words, std::string_view name) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == name) {
      if (i + 1 < words.size()) return words[i + 1];
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool flag(const Words& words, std::string_view name) {
  for (const std::string& word : words) {
    if (word == name) return true;
  }
  return false;
}

std::optional<double> readFiniteDouble(std::string_view text) {
  if (text.empty() || isLeadingWhiteSpace(text.front())) return std::nullopt;
  const std::string copy(text);  // strtod_l needs a terminated string
  char* end = nullptr;
  const double value = ::strtod_l(copy.c_str(), &end, cLocale());
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> finiteDoubleOption(const Words& words, std::string_view name) {
  const std::optional<std::string> value = option(words, name);
  if (!value) return std::nullopt;
  return readFiniteDouble(*value);
}

std::optional<Point> parsePoint(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::vector<double> numbers;
  std::string_view rest = *text;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = rest.substr(0, comma);
    if (!piece.empty()) {
      if (const std::optional<double> number = readFiniteDouble(trimHorizontal(piece))) {
        numbers.push_back(*number);
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (numbers.size() != 2) return std::nullopt;
  return Point{numbers[0], numbers[1]};
}

std::string javaScriptLiteral(std::string_view text) {
  std::string literal;
  appendJsonString(literal, text);
  return literal;
}

}  // namespace orvanel::engine
