// RunOutput: turns the outcome of one knowledge run into the bytes of exactly one JSON
// document on one of two streams, and the exit status.
#pragma once

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

// A result is written pretty with sorted keys and one final line feed to `outputFd` and
// gives 0; an error's payload is written the same way to `errorFd` and gives 2. A result
// the JSON writer refuses (a non-finite number) is reported as the error knowledge_failed
// instead, never as a silent success.
int writeRunOutput(const KnowledgeResult<Json>& outcome, int outputFd, int errorFd);

}  // namespace orvanel::knowledge
