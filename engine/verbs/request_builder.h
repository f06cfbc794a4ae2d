// RequestBuilder: the value forms with which a verb's operands and options become request
// keys. A verb's rule calls one method per key; a form that can fail marks the whole
// command as a usage error and the request is then never used. Every option a method reads
// is remembered, present or not, so that the builder knows afterwards which words of the
// command are its rule's options.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/environment.h"
#include "base/json.h"
#include "engine/protocol/argument_readers.h"

namespace orvanel::engine {

class RequestBuilder {
 public:
  RequestBuilder(const Words& words, const Environment& environment, std::string operation);

  const Words& words() const { return words_; }
  const Environment& environment() const { return environment_; }

  // Word `index`, unchanged. The command's operand count is checked before the rule runs.
  void operand(std::string_view key, std::size_t index);
  // The option's value, only when present.
  void text(std::string_view key, std::string_view option);
  // The option's value, or `fallback` when absent.
  void textOr(std::string_view key, std::string_view option, std::string_view fallback);
  // The option's value, or null when absent.
  void textOrNull(std::string_view key, std::string_view option);
  // The option's value; a usage error when absent.
  void requiredText(std::string_view key, std::string_view option);
  // As requiredText, and a value made only of white space and line breaks (or empty) is a
  // usage error too; the value is kept as typed.
  void requiredVisibleText(std::string_view key, std::string_view option);
  // true when the option word occurs anywhere.
  void flag(std::string_view key, std::string_view option);
  // false when the option word occurs anywhere.
  void negatedFlag(std::string_view key, std::string_view option);
  void fixed(std::string_view key, Json value);
  // The option's value as an unsigned 64-bit integer; when it is absent or not one, the
  // environment variable `variable` read the same way; when neither gives one, no key.
  void unsignedIntegerOrEnvironment(std::string_view key, std::string_view option,
                                    const std::string& variable);
  // The decimal integer, or `fallback` when absent or malformed.
  void integerOr(std::string_view key, std::string_view option, std::int64_t fallback);
  // Only when present; a malformed value is a usage error.
  void strictInteger(std::string_view key, std::string_view option);
  // Only when present and a decimal integer; a malformed value is dropped.
  void integerIfValid(std::string_view key, std::string_view option);
  // "--pid" as an integer from 1 to 2147483647; anything else is a usage error.
  void processId();
  // As processId, and a missing "--pid" is a usage error too.
  void requiredProcessId();
  // "--pid" as an integer of at least 1; anything else is a usage error.
  void positiveProcessId();
  // "--pid" as an integer, or -1 when malformed.
  void lenientProcessId();
  // A finite number; missing or malformed is a usage error.
  void number(std::string_view key, std::string_view option);
  // A finite number, or `fallback` when absent; a malformed one is a usage error.
  void numberOr(std::string_view key, std::string_view option, double fallback);
  // A finite number, or `fallback` when absent or malformed.
  void lenientNumberOr(std::string_view key, std::string_view option, double fallback);
  // "x" and "y" from "--x" and "--y" when either is present; then both must be finite.
  void numberPair();
  // parsePoint of the option as KEY_x and KEY_y ("from" gives "from_x", "from_y").
  void point(std::string_view keyPrefix, std::string_view option);
  // "cdp_url" from "--cdp", else "profile_path" from "--profile"; neither is a usage error.
  void endpoint();
  // Word `index` parsed as JSON: an array whose elements are all objects.
  void jsonArrayOfObjects(std::string_view key, std::size_t index);
  // Word `index` parsed as a JSON object.
  void jsonObject(std::string_view key, std::size_t index);

  // The optional value of an option (for rules with forms of their own).
  std::optional<std::string> optionValue(std::string_view option);
  void set(std::string_view key, Json value);
  void markUsageError() { usageError_ = true; }

  bool hasUsageError() const { return usageError_; }
  Json& request() { return request_; }

  // The options the rule has read so far: those that take the next word as their value, and
  // the flags. A rule reads every option of its verb each time it runs.
  const std::set<std::string, std::less<>>& valueOptionsRead() const { return valueOptions_; }
  const std::set<std::string, std::less<>>& flagsRead() const { return flags_; }

 private:
  void setInteger(std::string_view key, std::int64_t value);
  bool hasFlag(std::string_view option);
  // "--pid" within [1, maximum] when present; `required` makes its absence an error too.
  void processIdWithin(std::int64_t maximum, bool required);

  const Words& words_;
  const Environment& environment_;
  Json request_;
  bool usageError_ = false;
  std::set<std::string, std::less<>> valueOptions_;
  std::set<std::string, std::less<>> flags_;
};

}  // namespace orvanel::engine
