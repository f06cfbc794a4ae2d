// Writes a run's one document, retrying short writes.
#include "knowledge/cli/run_output.h"

#include <unistd.h>

#include <cerrno>

#include "base/json_writer.h"

namespace orvanel::knowledge {
namespace {

void writeAll(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t result = ::write(fd, text.data() + written, text.size() - written);
    if (result < 0 && errno == EINTR) continue;
    // Giving up on purpose: there is no other stream left to report a closed one on.
    if (result <= 0) return;
    written += static_cast<std::size_t>(result);
  }
}

int writeError(const KnowledgeError& error, int errorFd) {
  // An error document holds only texts, booleans and null, so the writer cannot refuse
  // it; if it ever did, nothing is written and the status still says failure.
  if (Result<std::string> text = writeJson(error.payload(), JsonStyle::kPretty)) {
    writeAll(errorFd, text.value() + "\n");
  }
  return 2;
}

}  // namespace

int writeRunOutput(const KnowledgeResult<Json>& outcome, int outputFd, int errorFd) {
  if (!outcome) return writeError(outcome.error(), errorFd);
  Result<std::string> text = writeJson(outcome.value(), JsonStyle::kPretty);
  if (!text) {
    return writeError(
        {"knowledge_failed", "The result could not be written as JSON: " + text.error()}, errorFd);
  }
  writeAll(outputFd, text.value() + "\n");
  return 0;
}

}  // namespace orvanel::knowledge
