// requestFromArguments: turns the words of one computer, browser or chat command into
// exactly one request dictionary, or says why the command is malformed.
#pragma once

#include <string>
#include <variant>

#include "base/environment.h"
#include "base/json.h"
#include "engine/protocol/argument_readers.h"

namespace orvanel::engine {

// The command is malformed: the caller prints the usage text and exits 2.
struct UsageError {};

// "input-plan" without a JSON array of objects: the caller prints the
// "invalid_input_plan" failure and exits 1.
struct InputPlanFailure {};

// "--help" stands after the verb where no option takes it as its value: the caller prints
// the verb's usage and exits 0; nothing runs.
struct CommandHelp {
  std::string verb;
};

// A word that starts with "--" is no option of the verb (nor the value of one, nor one of
// its operands): the caller refuses the command with "invalid_request", naming the word and
// the verb's usage; nothing runs.
struct UnknownOption {
  std::string verb;
  std::string word;
};

using Translation = std::variant<Json, UsageError, InputPlanFailure, CommandHelp, UnknownOption>;

// Pure apart from reading ORVANEL_BENCHMARK_START_UPTIME_NS from `environment` for
// "message-send". Word 0 is the verb; "--socket" and its value are ignored here. A help
// request comes first, then an unknown option, then a usage error of the verb's own rule.
Translation requestFromArguments(const Words& words, const Environment& environment);

// The "invalid_input_plan" failure envelope.
Json invalidInputPlanFailure();

}  // namespace orvanel::engine
