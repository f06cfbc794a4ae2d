// Fuzzes the command line's translation of words into requests: the input is the words,
// separated by NUL bytes. Every verb's rule and every knowledge command's grammar reads
// them; a translated request must be a JSON object the writer can send, naming its
// operation.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "base/json_writer.h"
#include "base/utf8.h"
#include "engine/front/command_surface.h"
#include "engine/verbs/request_translation.h"
#include "knowledge/commands/command_table.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void translateEngineWords(const orvanel::engine::Words& words) {
  using namespace orvanel::engine;
  std::variant<Words, CommandOutcome> normalized =
      OrvanelCommandSurface::normalizedComputerArguments(words);
  if (!std::holds_alternative<Words>(normalized)) return;
  // A fixed environment: the translation reads nothing else from it.
  const orvanel::Environment environment = {{"ORVANEL_BENCHMARK_START_UPTIME_NS", "12345"}};
  Translation translation = requestFromArguments(std::get<Words>(normalized), environment);
  if (const orvanel::Json* request = std::get_if<orvanel::Json>(&translation)) {
    orvanel::fuzz::require(request->is_object(), "a translated request is not an object");
    const orvanel::Json* op = orvanel::jsonMember(*request, "op");
    orvanel::fuzz::require(op != nullptr && op->is_string(), "a translated request has no op");
    orvanel::fuzz::require(orvanel::writeJson(*request).ok(),
                           "a translated request cannot be written");
  }
}

void checkKnowledgeWords(const orvanel::knowledge::Words& words) {
  for (const orvanel::knowledge::KnowledgeCommand& command :
       orvanel::knowledge::knowledgeCommands()) {
    if (command.grammar == nullptr) continue;
    // The grammar fails or succeeds; either way it may not throw or crash.
    (void)command.grammar(words, "fuzzed command");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The command line makes every word valid UTF-8 before anything reads it.
  std::vector<std::string> words = orvanel::fuzz::split(orvanel::fuzz::text(data, size), '\0');
  for (std::string& word : words) word = orvanel::validUtf8(word);
  translateEngineWords(words);
  checkKnowledgeWords(words);
  return 0;
}
