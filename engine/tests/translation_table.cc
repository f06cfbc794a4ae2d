/*
 * Turns a command line into one comparable text and checks whole tables of such lines by it.
 * translate() runs requestFromArguments and folds its outcome into a fixed phrase or the request's
 * JSON, and expectTranslations() compares that with each row's text.
 */
#include "engine/tests/translation_table.h"

#include <gtest/gtest.h>

#include <variant>

#include "base/json_writer.h"
#include "engine/verbs/request_translation.h"

namespace orvanel::engine::testing {
namespace {

std::string describe(const Words& words) {
  std::string text = "[";
  for (const std::string& word : words) {
    // The opening bracket already counts as one character, so a size above 1 means that a word
    // precedes this one.
    if (text.size() > 1) text += ' ';
    text += '\'' + word.substr(0, 80) + (word.size() > 80 ? "…" : "") + '\'';
  }
  return text + "]";
}

}  // namespace

std::string translate(const Words& words, const Environment& environment) {
  const Translation translation = requestFromArguments(words, environment);
  if (std::holds_alternative<UsageError>(translation)) return kUsageError;
  if (std::holds_alternative<InputPlanFailure>(translation)) return kInputPlanFailure;
  if (std::holds_alternative<CommandHelp>(translation)) return kHelp;
  if (const UnknownOption* unknown = std::get_if<UnknownOption>(&translation))
    return unknownOption(unknown->word);
  // Other outcomes have to be handled above, since std::get throws when the variant holds anything
  // but Json.
  Result<std::string> text = writeJson(std::get<Json>(translation));
  if (!text) return "unwritable request";
  return std::move(text).value();
}

void expectTranslations(std::span<const TranslationCase> cases, const Environment& environment) {
  for (const TranslationCase& c : cases) {
    SCOPED_TRACE(describe(c.words));
    EXPECT_EQ(translate(c.words, environment), c.expected);
  }
}

}  // namespace orvanel::engine::testing
