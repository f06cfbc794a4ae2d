// Every part of the link pattern ends at the first occurrence of a delimiter, so a match
// attempt from a "[" is decided by a few next-occurrence look-ups. The positions asked
// for never decrease from one attempt to the next, so each look-up resumes where the last
// one stopped and the whole line is crossed at most once per delimiter.
#include "engine/local_tools/markdown_links.h"

#include <cstring>

namespace orvanel::engine {
namespace {

// The next position >= from holding one of the delimiter bytes, remembering its last
// answer. Precondition: `from` never decreases between calls.
class NextOccurrence {
 public:
  NextOccurrence(std::string_view text, std::string_view delimiters)
      : text_(text), delimiters_(delimiters) {}

  std::size_t from(std::size_t position) {
    if (found_ != kUnknown && (found_ == std::string_view::npos || found_ >= position)) {
      return found_;
    }
    found_ = text_.find_first_of(delimiters_, position);
    return found_;
  }

 private:
  static constexpr std::size_t kUnknown = std::string_view::npos - 1;
  std::string_view text_;
  std::string_view delimiters_;
  std::size_t found_ = kUnknown;
};

}  // namespace

void forEachMarkdownLink(std::string_view line,
                         const std::function<void(std::string_view destination)>& found) {
  NextOccurrence open(line, "[");
  NextOccurrence closeBracket(line, "]");
  NextOccurrence destinationEnd(line, ")#");
  NextOccurrence closeParenthesis(line, ")");
  const std::size_t size = line.size();
  std::size_t position = 0;
  while (true) {
    const std::size_t start = open.from(position);
    if (start == std::string_view::npos) return;
    position = start + 1;
    const std::size_t bracket = closeBracket.from(start + 1);
    if (bracket == std::string_view::npos) return;  // no "]" left: no later match either
    if (bracket == start + 1) continue;             // empty link text
    if (bracket + 1 >= size || line[bracket + 1] != '(') continue;
    const std::size_t destinationStart = bracket + 2;
    const std::size_t end = destinationEnd.from(destinationStart);
    if (end == std::string_view::npos) return;  // nothing can close a destination any more
    if (end == destinationStart) continue;      // empty destination
    std::size_t matchEnd = end;
    if (line[end] == '#') {
      matchEnd = closeParenthesis.from(end + 1);
      if (matchEnd == std::string_view::npos) return;
    }
    found(line.substr(destinationStart, end - destinationStart));
    position = matchEnd + 1;
  }
}

}  // namespace orvanel::engine
