// LineRegex: one compiled ICU regular expression applied to single UTF-8 lines.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

struct URegularExpression;

namespace orvanel::engine {

class LineRegex final {
 public:
  // Compiles the ICU pattern (UTF-8). Fails with ICU's error name when it does not build.
  static Result<LineRegex> compile(std::string_view pattern, bool caseInsensitive);

  LineRegex(LineRegex&&) noexcept;
  LineRegex& operator=(LineRegex&&) noexcept;
  ~LineRegex();

  // True when the pattern matches somewhere in the line.
  bool matches(std::string_view line);

  // The text of the first capture group of the first match, or nothing when the pattern
  // does not match (or the group took no part).
  std::optional<std::string_view> firstGroup(std::string_view line);

 private:
  struct Closer {
    void operator()(URegularExpression* regex) const;
  };
  explicit LineRegex(URegularExpression* regex);
  void detach();
  std::unique_ptr<URegularExpression, Closer> regex_;
};

}  // namespace orvanel::engine
