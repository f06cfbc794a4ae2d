// Checks rows of command lines against the request each must build, written as the compact
// JSON text of that request, or against "usage error" / "input-plan failure".
#pragma once

#include <span>
#include <string>

#include "base/environment.h"
#include "engine/protocol/argument_readers.h"

namespace orvanel::engine::testing {

inline constexpr const char* kUsageError = "usage error";
inline constexpr const char* kInputPlanFailure = "input-plan failure";
inline constexpr const char* kHelp = "help";
// "unknown option " and the word.
inline std::string unknownOption(const std::string& word) { return "unknown option " + word; }

struct TranslationCase {
  Words words;
  std::string expected;
};

// The outcome of requestFromArguments as text: the request's compact JSON, or one of the
// words above.
std::string translate(const Words& words, const Environment& environment = {});

// Expects each row's outcome, naming the row's words on failure.
void expectTranslations(std::span<const TranslationCase> cases,
                        const Environment& environment = {});

}  // namespace orvanel::engine::testing
