// Option readers and the environment clamp of the local tools.
#include "engine/local_tools/local_tool_options.h"

#include <algorithm>

#include "base/decimal_integer.h"

namespace orvanel::engine {

// Reads option values from a command's words and integer limits from the environment, and holds
// the fixed extension sets that file walks filter by. A bad number on the command line is an error
// the caller must pass on, whereas a bad number in the environment quietly yields the built-in
// limit. Nothing here changes after the sets are first built.
std::optional<std::string> stringOption(const Words& arguments, std::string_view name) {
  return option(arguments, name);
}

ToolResult<std::int64_t> intOption(const Words& arguments, std::string_view name,
                                   std::int64_t fallback, std::int64_t minimum,
                                   std::int64_t maximum) {
  const auto position = std::find(arguments.begin(), arguments.end(), name);
  if (position == arguments.end()) return fallback;
  // An option in last place, a word that is no integer and a value out of range all fall through
  // to the same error.
  if (position + 1 != arguments.end()) {
    const std::optional<std::int64_t> value = orvanel::parseDecimalInteger(*(position + 1));
    if (value && *value >= minimum && *value <= maximum) return *value;
  }
  return LocalToolError{name == "--limit" ? "invalid_limit" : "invalid_integer_option",
                        std::string(name) + " must be between " + std::to_string(minimum) +
                            " and " + std::to_string(maximum)};
}

std::int64_t boundedEnvironmentInt(const Environment& environment, const std::string& name,
                                   std::int64_t fallback, std::int64_t minimum) {
  const std::optional<std::string> text = lookup(environment, name);
  if (!text) return fallback;
  const std::optional<std::int64_t> value = orvanel::parseDecimalInteger(*text);
  if (!value) return fallback;
  // With fallback 100 and minimum 1, "500" gives 100, "0" gives 1 and "20" gives 20. The outer min
  // makes the fallback win even over a larger minimum.
  return std::min(std::max(*value, minimum), fallback);
}

const std::set<std::string, std::less<>>& sourceExtensions() {
  static const std::set<std::string, std::less<>> kSet = {
      "c",  "cc",  "cpp",  "cs",    "css",  "go", "h",   "hpp", "html", "java",
      "js", "jsx", "json", "kt",    "m",    "md", "mm",  "php", "py",   "rb",
      "rs", "sh",  "sql",  "swift", "toml", "ts", "tsx", "xml", "yaml", "yml"};
  return kSet;
}

const std::set<std::string, std::less<>>& documentExtensions() {
  static const std::set<std::string, std::less<>> kSet = {"md", "markdown", "txt", "rst"};
  return kSet;
}

}  // namespace orvanel::engine
