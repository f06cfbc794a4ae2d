// RunOutput: turns the outcome of one knowledge run into the bytes of exactly one JSON
// document for one of two streams, and the exit status. The caller writes them.
#pragma once

#include <string>

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

// What one run prints: at most one of the two texts is non-empty.
struct RunOutput {
  std::string standardOutput;
  std::string standardError;
  int status = 0;
  // The run failed for want of a file descriptor (lackedDescriptors): what it prints is
  // this process's passing trouble, not the store's answer, so a process that answers for
  // another passes on no part of it.
  bool descriptorsExhausted = false;
};

// A result is written pretty with sorted keys and one final line feed as standard output
// and gives 0; an error's payload is written the same way as standard error and gives 2,
// with descriptorsExhausted when the error lackedDescriptors. A
// result the JSON writer refuses (a non-finite number) is reported as the error
// knowledge_failed instead, never as a silent success.
RunOutput renderRunOutput(const KnowledgeResult<Json>& outcome);

}  // namespace orvanel::knowledge
