// The usage text lists every verb's synopsis in one fixed order.
#include "engine/front/usage_text.h"

#include "engine/front/process_output.h"

namespace orvanel::engine {

std::string_view usageText() {
  static constexpr std::string_view kText =
      "Orvanel Computer \xE2\x80\x94 fast local semantic control\n"
      "\n"
      "Usage:\n"
      "  orvanel serve [--socket PATH]\n"
      "\n"
      "All commands use the local service when present and otherwise run directly.\n"
      "Snapshot-bound acts require the service that created the target cache.\n";
  return kText;
}

void usage(int exitCode) {
  writeStandardError(usageText());
  exitProcess(exitCode);
}

}  // namespace orvanel::engine
