// Looks the verb up in the family tables and runs its rule.
#include "engine/verbs/request_translation.h"

#include <algorithm>
#include <array>
#include <optional>

#include "engine/dispatch/engine_operations.h"
#include "engine/protocol/result_envelope.h"
#include "engine/verbs/verb_rule.h"

namespace orvanel::engine {
namespace {

const VerbRule* findVerb(std::string_view verb) {
  const std::array<std::span<const VerbRule>, 6> families = {
      observationVerbRules(), inputVerbRules(),   appWindowVerbRules(),
      reliabilityVerbRules(), browserVerbRules(), chatVerbRules()};
  for (std::span<const VerbRule> family : families) {
    for (const VerbRule& rule : family) {
      if (rule.verb == verb) return &rule;
    }
  }
  return nullptr;
}

// The first word after the verb that the rule does not know: not one of its operands, not
// an option it read nor the value after one, not "--socket" (the entry's) nor its value;
// "--help" where no option takes it as its value makes the command a help request.
std::variant<std::monostate, CommandHelp, UnknownOption> strayWord(const Words& words,
                                                                    std::size_t operands,
                                                                    const RequestBuilder& read) {
  std::optional<std::string> unknown;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--help") return CommandHelp{words[0]};
    // An option's value is the next word, also where the option stands as an operand.
    if (word == "--socket" || read.valueOptionsRead().contains(word)) {
      ++i;
      continue;
    }
    if (i <= operands || read.flagsRead().contains(word)) continue;
    if (!unknown && word.starts_with("--")) unknown = word;
  }
  if (unknown) return UnknownOption{words[0], *unknown};
  return std::monostate{};
}

}  // namespace

std::string operationName(std::string_view verb) {
  if (const Operation* row = engineOperations().forVerb(verb)) return std::string(row->name);
  std::string name(verb);
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

Json invalidInputPlanFailure() {
  return failure("invalid_input_plan",
                 "use input-plan JSON_ARRAY; each step needs op, not kind; do not wrap the "
                 "array in steps");
}

Translation requestFromArguments(const Words& words, const Environment& environment) {
  if (words.empty()) return UsageError{};
  const VerbRule* rule = findVerb(words[0]);
  if (rule == nullptr) return UsageError{};
  const bool inputPlan = rule->verb == "input-plan";
  if (words.size() < 1 + rule->operands) {
    if (std::find(words.begin() + 1, words.end(), "--help") != words.end())
      return CommandHelp{words[0]};
    if (inputPlan) return InputPlanFailure{};
    return UsageError{};
  }
  RequestBuilder builder(words, environment, operationName(rule->verb));
  rule->build(builder);
  std::variant<std::monostate, CommandHelp, UnknownOption> stray =
      strayWord(words, rule->operands, builder);
  if (CommandHelp* help = std::get_if<CommandHelp>(&stray)) return std::move(*help);
  if (UnknownOption* unknown = std::get_if<UnknownOption>(&stray)) return std::move(*unknown);
  if (builder.hasUsageError()) {
    if (inputPlan) return InputPlanFailure{};
    return UsageError{};
  }
  return std::move(builder.request());
}

}  // namespace orvanel::engine
