// ICU regular expressions over UTF-8 lines without converting them to UTF-16.
#include "engine/local_tools/line_regex.h"

#include <unicode/uregex.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <vector>

namespace orvanel::engine {
namespace {

// A UTF-8 UText over the caller's bytes; ICU then reports positions as byte offsets.
class Utf8Text {
 public:
  explicit Utf8Text(std::string_view line) {
    UErrorCode status = U_ZERO_ERROR;
    text_ = utext_openUTF8(nullptr, line.data(), static_cast<int64_t>(line.size()), &status);
    // A failed open is kept as null, which callers must test through get() before handing the text
    // to ICU.
    if (U_FAILURE(status)) text_ = nullptr;
  }
  ~Utf8Text() {
    if (text_ != nullptr) utext_close(text_);
  }
  Utf8Text(const Utf8Text&) = delete;
  Utf8Text& operator=(const Utf8Text&) = delete;
  UText* get() const { return text_; }

 private:
  UText* text_ = nullptr;
};

}  // namespace

void LineRegex::Closer::operator()(URegularExpression* regex) const { uregex_close(regex); }

// The first conversion has no buffer and only measures, so U_BUFFER_OVERFLOW_ERROR is its expected
// answer, and status must be reset before the second call because ICU functions do nothing when
// handed a failed status. A pattern that is not valid UTF-8 fails here with ICU's error name,
// before any expression is built.
Result<LineRegex> LineRegex::compile(std::string_view pattern, bool caseInsensitive) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, pattern.data(), static_cast<int32_t>(pattern.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return Error{u_errorName(status)};
  std::vector<UChar> utf16(static_cast<std::size_t>(length) + 1);
  status = U_ZERO_ERROR;
  u_strFromUTF8(utf16.data(), length + 1, nullptr, pattern.data(),
                static_cast<int32_t>(pattern.size()), &status);
  if (U_FAILURE(status)) return Error{u_errorName(status)};
  UParseError parseError{};
  URegularExpression* regex = uregex_open(
      utf16.data(), length, caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, &parseError, &status);
  if (U_FAILURE(status)) {
    if (regex != nullptr) uregex_close(regex);
    return Error{u_errorName(status)};
  }
  return LineRegex(regex);
}

LineRegex::LineRegex(URegularExpression* regex) : regex_(regex) {}
LineRegex::LineRegex(LineRegex&&) noexcept = default;
LineRegex& LineRegex::operator=(LineRegex&&) noexcept = default;
LineRegex::~LineRegex() = default;

// Points the expression away from the caller's line, which need not outlive the call.
void LineRegex::detach() {
  // Static because uregex_setText keeps the pointer instead of copying the text; a local array
  // would be gone at the next use.
  static const UChar kNothing[1] = {0};
  UErrorCode status = U_ZERO_ERROR;
  uregex_setText(regex_.get(), kNothing, 0, &status);
}

// Sets the line as the expression's text, so one LineRegex must not be used by two threads at
// once. An ICU error during the search counts as no match.
bool LineRegex::matches(std::string_view line) {
  Utf8Text text(line);
  if (text.get() == nullptr) return false;
  UErrorCode status = U_ZERO_ERROR;
  uregex_setUText(regex_.get(), text.get(), &status);
  const bool found = U_SUCCESS(status) && uregex_findNext(regex_.get(), &status);
  detach();
  return U_SUCCESS(status) && found;
}

// The answer is a view into the caller's line and lives only as long as that line. Offsets are
// bytes: for x([0-9]+) on "éx12", the é takes two bytes, the group runs from 3 to 5 and the answer
// is "12".
std::optional<std::string_view> LineRegex::firstGroup(std::string_view line) {
  Utf8Text text(line);
  if (text.get() == nullptr) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  uregex_setUText(regex_.get(), text.get(), &status);
  std::optional<std::string_view> group;
  if (U_SUCCESS(status) && uregex_findNext(regex_.get(), &status) && U_SUCCESS(status)) {
    const int64_t start = uregex_start64(regex_.get(), 1, &status);
    const int64_t end = uregex_end64(regex_.get(), 1, &status);
    // ICU reports start -1 for a group that took no part, as with a(b)? on "ac". A pattern without
    // a group sets an error status instead, and both leave the answer empty. A group that matched
    // no characters yields an empty view, which is not the same as nothing.
    if (U_SUCCESS(status) && start >= 0 && end >= start) {
      group = line.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    }
  }
  detach();
  return group;
}

}  // namespace orvanel::engine
