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

  // Runs one knowledge command. With no words or a first word "help", "--help" or "-h"
  // prints the help document and touches nothing. Otherwise builds the configuration from
  // `environment` and the engine's `folders` (KnowledgeConfiguration::fromEnvironment) and checks
  // the words against the command table; only an accepted command starts the runtime (creating and
  // migrating the store) and runs. Answers exactly one JSON document (pretty, keys sorted, one
  // final line feed) for the caller to print: the result as standard output (status 0) or the error
  // as standard error (status 2). A result that cannot be written as JSON is reported as the error
  // knowledge_failed. Never throws. `clock` dates what the command stores and times its deadlines.
  static RunOutput run(const std::vector<std::string>& arguments, const Environment& environment,
                       const ProgramFolders& folders, const Clock& clock);
  // The same with `privatePaths`, which gives the running program's own files, added to the
  // configuration's: no command writes one of them at its caller's request. It is called
  // only when a command checks such a path.
  static RunOutput run(const std::vector<std::string>& arguments, const Environment& environment,
                       const ProgramFolders& folders, const Clock& clock,
                       const ProgramPrivatePaths& privatePaths);
  // The same, with a refreshing command's refresh going through the watch `watchFor` gives
  // for the configuration (IncrementalIndexer::ensureIndexed(SourceWatch&)), on the store
  // connection its KeptStore holds when it can still serve (then kept there again for the
  // next run): the same document, the same store.
  static RunOutput run(const std::vector<std::string>& arguments, const Environment& environment,
                       const ProgramFolders& folders, const Clock& clock,
                       const ProgramPrivatePaths& privatePaths, const WatchFor& watchFor);

  // What run prints for words that are not a help request, before it is printed: the
  // configuration's error, the words' error (then no file has been created or opened), the
  // store's start-up error, or the command's outcome. May throw what the library throws.
  static KnowledgeResult<Json> outcome(const std::vector<std::string>& arguments,
                                       const Environment& environment,
                                       const ProgramFolders& folders, const Clock& clock,
                                       const ProgramPrivatePaths& privatePaths = {},
                                       const WatchFor& watchFor = {});

  // Whether the words are a command whose refresh a watching process may do: an accepted
  // command that refreshes the index first and then only reads (no file its caller names, no
  // "--apply"), so running it twice changes nothing more than running it once. Touches
  // nothing.
  static bool refreshesBeforeReading(const std::vector<std::string>& arguments);

  // A command that writes a path its caller names: its operation ("sync.export") and that
  // path as typed.
  struct CallerNamedWrite {
    std::string operation;
    std::string path;
  };
  // The caller-named write the words ask for, when they are an accepted command that makes
  // one (sync keygen, sync export, sessions translate with --output); nothing otherwise.
  // Touches nothing.
  static std::optional<CallerNamedWrite> callerNamedWrite(const std::vector<std::string>& arguments);

  // The usage text, unchanged.
  static std::string_view help();
};

}  // namespace orvanel::knowledge
