// OrvanelKnowledgeCLI: the entry of the knowledge commands (memory, sessions, sync) and
// the one place that turns a knowledge run into process output.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/environment.h"
#include "base/json.h"
#include "base/user_folders.h"
#include "knowledge/cli/run_output.h"
#include "knowledge/commands/knowledge_request.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/model/knowledge_protocol.h"
#include "knowledge/runtime/knowledge_configuration.h"

namespace orvanel::knowledge {

class KeptStore;
class OpenCodeLeafMemory;
class SourceWatch;

class OrvanelKnowledgeCLI {
 public:
  // What a long-lived process lends a run for a configuration: the file-notification watch
  // to refresh through, the store connection it keeps between runs and what it keeps of
  // the OpenCode database's leaves. Any may be null.
  struct Lent {
    SourceWatch* watch = nullptr;
    KeptStore* store = nullptr;
    OpenCodeLeafMemory* openCodeLeaves = nullptr;
  };
  using WatchFor = std::function<Lent(const KnowledgeConfiguration&)>;

  // Runs one knowledge request. Help prints the help document and touches nothing.
  // Otherwise builds the configuration from `environment` and the engine's `folders`
  // (KnowledgeConfiguration::fromEnvironment); a refused request then answers its refusal
  // (no file has been created or opened), and only a command starts the runtime (creating and
  // migrating the store) and runs. `privatePaths` gives the running program's own files, added
  // to the configuration's: no command writes one of them at its caller's request; it is called
  // only when a command checks such a path. With `watchFor`, a refreshing command's refresh goes
  // through the watch it gives for the configuration (IncrementalIndexer::ensureIndexed(
  // SourceWatch&)), on the store connection its KeptStore holds when it can still serve (then
  // kept there again for the next run): the same document, the same store. Answers exactly one
  // JSON document (pretty, keys sorted, one final line feed) for the caller to print: the
  // result as standard output (status 0) or the error as standard error (status 2). A result
  // that cannot be written as JSON is reported as the error knowledge_failed. Never throws.
  // `clock` dates what the command stores and times its deadlines.
  static RunOutput runRequest(const KnowledgeRequest& request, const Environment& environment,
                              const ProgramFolders& folders, const Clock& clock,
                              const ProgramPrivatePaths& privatePaths = {},
                              const WatchFor& watchFor = {});
  // runRequest for the request the words make (KnowledgeRequest::read).
  static RunOutput run(const std::vector<std::string>& arguments, const Environment& environment,
                       const ProgramFolders& folders, const Clock& clock);

  // What run prints, before it is printed: the help document, the configuration's error, the
  // words' refusal (then no file has been created or opened), the store's start-up error, or
  // the command's outcome. May throw what the library throws.
  static KnowledgeResult<Json> outcome(const std::vector<std::string>& arguments,
                                       const Environment& environment,
                                       const ProgramFolders& folders, const Clock& clock,
                                       const ProgramPrivatePaths& privatePaths = {},
                                       const WatchFor& watchFor = {});

  // The usage text, unchanged.
  static std::string_view help();
};

}  // namespace orvanel::knowledge
