// The knowledge command line's entry.
#include "knowledge/cli/orvanel_knowledge_cli.h"

#include <unistd.h>

#include "base/json.h"
#include "base/json_writer.h"

namespace orvanel::knowledge {

int OrvanelKnowledgeCLI::run(const std::vector<std::string>& /*arguments*/,
                             const Environment& /*environment*/) {
  const Json document{
      {"ok", false},
      {"protocol", std::string(kKnowledgeProtocol)},
      {"remote", false},
      {"error",
       Json{{"code", "knowledge_failed"},
            {"message", "the knowledge runtime is not available in this build"}}}};
  const std::string text = writeJson(document, JsonStyle::kPretty).value() + "\n";
  // Best effort: standard error may already be closed.
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
  return 2;
}

}  // namespace orvanel::knowledge
