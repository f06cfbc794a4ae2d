// requestFromArguments: turns the words of one computer, browser or chat command into
// exactly one request dictionary, or says why the command is malformed.
#pragma once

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

using Translation = std::variant<Json, UsageError, InputPlanFailure>;

// Pure apart from reading ORVANEL_BENCHMARK_START_UPTIME_NS from `environment` for
// "message-send". Word 0 is the verb; "--socket" and its value are ignored here.
Translation requestFromArguments(const Words& words, const Environment& environment);

// The "invalid_input_plan" failure envelope.
Json invalidInputPlanFailure();

}  // namespace orvanel::engine
