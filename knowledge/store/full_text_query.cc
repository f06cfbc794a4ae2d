// Splitting search text at Unicode white space and quoting the terms for FTS5.
#include "knowledge/store/full_text_query.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace orvanel::knowledge {

std::vector<std::string> whiteSpaceTerms(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  std::vector<std::string> terms;
  std::string term;
  for (int32_t start = 0; start < length;) {
    int32_t next = start;
    bool space;
    if (bytes[start] < 0x80) {
      // The white space of ASCII, decided without the Unicode tables, whose library a
      // search of plain words then never loads.
      const uint8_t c = bytes[next++];
      space = c == ' ' || (c >= '\t' && c <= '\r');
    } else {
      UChar32 c;
      U8_NEXT(bytes, next, length, c);
      space = c >= 0 && u_isUWhiteSpace(c);
    }
    if (space) {
      if (!term.empty()) terms.push_back(std::move(term));
      term.clear();
    } else {
      term.append(
          text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(next - start)));
    }
    start = next;
  }
  if (!term.empty()) terms.push_back(std::move(term));
  return terms;
}

std::optional<std::string> fullTextMatchExpression(std::string_view text) {
  const std::vector<std::string> terms = whiteSpaceTerms(text);
  if (terms.empty()) return std::nullopt;
  std::string expression;
  for (const std::string& term : terms) {
    if (!expression.empty()) expression += " AND ";
    expression += '"';
    for (char c : term) {
      if (c == '"') expression += '"';
      expression += c;
    }
    expression += '"';
  }
  return expression;
}

}  // namespace orvanel::knowledge
