// Looks the verb up in the family tables and runs its rule.
#include "engine/verbs/request_translation.h"

#include <array>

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
    if (inputPlan) return InputPlanFailure{};
    return UsageError{};
  }
  RequestBuilder builder(words, environment, operationName(rule->verb));
  rule->build(builder);
  if (builder.hasUsageError()) {
    if (inputPlan) return InputPlanFailure{};
    return UsageError{};
  }
  return std::move(builder.request());
}

}  // namespace orvanel::engine
