// VerbRule: one row of the verb tables, the verb word, how many operand words it needs
// and the rule that fills its request.
#pragma once

#include <span>
#include <string_view>

#include "engine/verbs/request_builder.h"

namespace orvanel::engine {

struct VerbRule {
  std::string_view verb;
  // Operand words that must follow the verb (0, 1 or 2).
  std::size_t operands;
  void (*build)(RequestBuilder& request);
};

// The verb families; together they hold all 88 verbs.
std::span<const VerbRule> observationVerbRules();
std::span<const VerbRule> inputVerbRules();
std::span<const VerbRule> appWindowVerbRules();
std::span<const VerbRule> reliabilityVerbRules();
std::span<const VerbRule> browserVerbRules();
std::span<const VerbRule> chatVerbRules();

// The operation name of a verb: the name of the row with that verb, else the verb with
// every "-" turned into "_".
std::string operationName(std::string_view verb);

}  // namespace orvanel::engine
