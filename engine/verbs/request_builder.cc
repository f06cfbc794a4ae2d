// The value forms shared by all verbs.
#include "engine/verbs/request_builder.h"

#include <limits>

#include "base/json_reader.h"

namespace orvanel::engine {
namespace {

constexpr std::int64_t kLargestProcessId = 2147483647;

// White space and line breaks as Unicode counts them: the ASCII controls tab to carriage
// return, the space, NEL, and every space, line and paragraph separator.
constexpr std::string_view kWideBlanks[] = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

bool isBlank(std::string_view text) {
  while (!text.empty()) {
    const char c = text.front();
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      text.remove_prefix(1);
      continue;
    }
    bool matched = false;
    for (std::string_view blank : kWideBlanks) {
      if (text.starts_with(blank)) {
        text.remove_prefix(blank.size());
        matched = true;
        break;
      }
    }
    if (!matched) return false;
  }
  return true;
}

}  // namespace

RequestBuilder::RequestBuilder(const Words& words, const Environment& environment,
                               std::string operation)
    : words_(words), environment_(environment), request_(Json::object()) {
  request_["op"] = std::move(operation);
}

std::optional<std::string> RequestBuilder::optionValue(std::string_view name) {
  valueOptions_.emplace(name);
  return engine::option(words_, name);
}

bool RequestBuilder::hasFlag(std::string_view name) {
  flags_.emplace(name);
  return engine::flag(words_, name);
}

void RequestBuilder::set(std::string_view key, Json value) {
  request_[std::string(key)] = std::move(value);
}

void RequestBuilder::setInteger(std::string_view key, std::int64_t value) { set(key, value); }

void RequestBuilder::operand(std::string_view key, std::size_t index) {
  if (index >= words_.size()) {
    markUsageError();
    return;
  }
  set(key, words_[index]);
}

void RequestBuilder::text(std::string_view key, std::string_view name) {
  if (auto value = optionValue(name)) set(key, *value);
}

void RequestBuilder::textOr(std::string_view key, std::string_view name,
                            std::string_view fallback) {
  set(key, optionValue(name).value_or(std::string(fallback)));
}

void RequestBuilder::textOrNull(std::string_view key, std::string_view name) {
  if (auto value = optionValue(name)) set(key, *value);
  else set(key, nullptr);
}

void RequestBuilder::requiredText(std::string_view key, std::string_view name) {
  if (auto value = optionValue(name)) set(key, *value);
  else markUsageError();
}

void RequestBuilder::requiredVisibleText(std::string_view key, std::string_view name) {
  const std::optional<std::string> value = optionValue(name);
  if (!value || isBlank(*value)) {
    markUsageError();
    return;
  }
  set(key, *value);
}

void RequestBuilder::flag(std::string_view key, std::string_view name) {
  set(key, hasFlag(name));
}

void RequestBuilder::negatedFlag(std::string_view key, std::string_view name) {
  set(key, !hasFlag(name));
}

void RequestBuilder::fixed(std::string_view key, Json value) { set(key, std::move(value)); }

void RequestBuilder::unsignedIntegerOrEnvironment(std::string_view key, std::string_view name,
                                                  const std::string& variable) {
  std::optional<std::uint64_t> value;
  if (auto textValue = optionValue(name)) value = parseUnsignedInteger(*textValue);
  if (!value) {
    if (auto environmentValue = lookup(environment_, variable)) {
      value = parseUnsignedInteger(*environmentValue);
    }
  }
  if (value) set(key, *value);
}

void RequestBuilder::integerOr(std::string_view key, std::string_view name,
                               std::int64_t fallback) {
  std::optional<std::int64_t> value;
  if (auto textValue = optionValue(name)) value = parseDecimalInteger(*textValue);
  setInteger(key, value.value_or(fallback));
}

void RequestBuilder::strictInteger(std::string_view key, std::string_view name) {
  const std::optional<std::string> textValue = optionValue(name);
  if (!textValue) return;
  if (auto value = parseDecimalInteger(*textValue)) setInteger(key, *value);
  else markUsageError();
}

void RequestBuilder::integerIfValid(std::string_view key, std::string_view name) {
  if (auto textValue = optionValue(name)) {
    if (auto value = parseDecimalInteger(*textValue)) setInteger(key, *value);
  }
}

void RequestBuilder::processIdWithin(std::int64_t maximum, bool required) {
  const std::optional<std::string> textValue = optionValue("--pid");
  if (!textValue) {
    if (required) markUsageError();
    return;
  }
  const std::optional<std::int64_t> value = parseDecimalInteger(*textValue);
  if (!value || *value < 1 || *value > maximum) {
    markUsageError();
    return;
  }
  setInteger("pid", *value);
}

void RequestBuilder::processId() { processIdWithin(kLargestProcessId, false); }

void RequestBuilder::requiredProcessId() { processIdWithin(kLargestProcessId, true); }

void RequestBuilder::positiveProcessId() {
  processIdWithin(std::numeric_limits<std::int64_t>::max(), false);
}

void RequestBuilder::lenientProcessId() {
  const std::optional<std::string> textValue = optionValue("--pid");
  if (!textValue) return;
  setInteger("pid", parseDecimalInteger(*textValue).value_or(-1));
}

void RequestBuilder::number(std::string_view key, std::string_view name) {
  const std::optional<std::string> text = optionValue(name);
  if (auto value = text ? readFiniteDouble(*text) : std::nullopt) set(key, *value);
  else markUsageError();
}

void RequestBuilder::numberOr(std::string_view key, std::string_view name, double fallback) {
  if (optionValue(name)) number(key, name);
  else set(key, fallback);
}

void RequestBuilder::lenientNumberOr(std::string_view key, std::string_view name,
                                     double fallback) {
  const std::optional<std::string> text = optionValue(name);
  set(key, (text ? readFiniteDouble(*text) : std::nullopt).value_or(fallback));
}

void RequestBuilder::numberPair() {
  if (!optionValue("--x") && !optionValue("--y")) return;
  number("x", "--x");
  number("y", "--y");
}

void RequestBuilder::point(std::string_view keyPrefix, std::string_view name) {
  const std::optional<Point> value = parsePoint(optionValue(name));
  if (!value) {
    markUsageError();
    return;
  }
  set(std::string(keyPrefix) + "_x", value->x);
  set(std::string(keyPrefix) + "_y", value->y);
}

void RequestBuilder::endpoint() {
  const std::optional<std::string> cdp = optionValue("--cdp");
  const std::optional<std::string> profile = optionValue("--profile");
  if (cdp) {
    set("cdp_url", *cdp);
  } else if (profile) {
    set("profile_path", *profile);
  } else {
    markUsageError();
  }
}

void RequestBuilder::jsonArrayOfObjects(std::string_view key, std::size_t index) {
  if (index >= words_.size()) {
    markUsageError();
    return;
  }
  Result<Json> parsed = parseJsonDocument(words_[index]);
  if (!parsed || !parsed.value().is_array()) {
    markUsageError();
    return;
  }
  for (const Json& element : parsed.value()) {
    if (!element.is_object()) {
      markUsageError();
      return;
    }
  }
  set(key, std::move(parsed).value());
}

void RequestBuilder::jsonObject(std::string_view key, std::size_t index) {
  if (index >= words_.size()) {
    markUsageError();
    return;
  }
  Result<Json> parsed = parseJsonDocument(words_[index]);
  if (!parsed || !parsed.value().is_object()) {
    markUsageError();
    return;
  }
  set(key, std::move(parsed).value());
}

}  // namespace orvanel::engine
