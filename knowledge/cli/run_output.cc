// Renders a run's one document.
#include "knowledge/cli/run_output.h"

#include "base/json_writer.h"

namespace orvanel::knowledge {
namespace {

RunOutput errorOutput(const KnowledgeError& error) {
  // An error document holds only texts, booleans and null, so the writer cannot refuse
  // it; if it ever did, nothing is printed and the status still says failure.
  RunOutput output{"", "", 2, lackedDescriptors(error)};
  if (Result<std::string> text = writeJson(error.payload(), JsonStyle::kPretty)) {
    output.standardError = text.value() + "\n";
  }
  return output;
}

}  // namespace

RunOutput renderRunOutput(const KnowledgeResult<Json>& outcome) {
  if (!outcome) return errorOutput(outcome.error());
  Result<std::string> text = writeJson(outcome.value(), JsonStyle::kPretty);
  if (!text) {
    return errorOutput(
        {codes::kKnowledgeFailed, "The result could not be written as JSON: " + text.error()});
  }
  // Grown in place: a large answer is not copied a second time for its line feed.
  std::string printed = std::move(text).value();
  printed += '\n';
  return RunOutput{std::move(printed), "", 0};
}

}  // namespace orvanel::knowledge
