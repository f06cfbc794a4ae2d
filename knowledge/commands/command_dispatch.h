// Running a knowledge request on an open store. The words are read before (KnowledgeRequest),
// so that the store is opened only for an accepted command.
#pragma once

#include "knowledge/commands/knowledge_command.h"
#include "knowledge/commands/knowledge_request.h"

namespace orvanel::knowledge {

class SourceWatch;

// Runs a request on the runtime's open store: the help document for help, the refusal for a
// refused one; for a command, ensureIndexed when the row asks for it (with `watch`, the
// refresh that looks only at what the watch names, which leaves the same store), then the
// handler. Afterwards, success or failure, the store files are made 0600 again where
// possible; that step never changes the outcome.
KnowledgeResult<Json> runKnowledgeCommand(KnowledgeRuntime& runtime,
                                          const KnowledgeRequest& request,
                                          SourceWatch* watch = nullptr);

// runKnowledgeCommand for a command whose row has a text handler: the same refresh, then the
// text handler's text instead of the handler's document.
KnowledgeResult<std::string> runKnowledgeCommandText(KnowledgeRuntime& runtime,
                                                     const KnowledgeRequest& request,
                                                     SourceWatch* watch = nullptr);

// KnowledgeRequest::read then runKnowledgeCommand on a runtime that is already open.
KnowledgeResult<Json> executeKnowledgeCommand(KnowledgeRuntime& runtime, const Words& words);

}  // namespace orvanel::knowledge
