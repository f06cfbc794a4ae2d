// WatchedKnowledgeReads: the knowledge commands a long-lived process (the local service)
// answers for other processes, with the store's refresh driven by file notifications
// instead of a look at every transcript. Each answer is OrvanelKnowledgeCLI::runRequest's for
// the same request and environment, byte for byte.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/environment.h"
#include "base/user_folders.h"
#include "knowledge/cli/run_output.h"
#include "knowledge/commands/knowledge_request.h"
#include "knowledge/opencode/opencode_leaf_memory.h"
#include "knowledge/runtime/kept_store.h"
#include "knowledge/runtime/knowledge_configuration.h"

namespace orvanel::knowledge {

class SourceWatch;

class WatchedKnowledgeReads final {
 public:
  WatchedKnowledgeReads();
  ~WatchedKnowledgeReads();
  WatchedKnowledgeReads(const WatchedKnowledgeReads&) = delete;
  WatchedKnowledgeReads& operator=(const WatchedKnowledgeReads&) = delete;

  // Whether the request is a command answered here (KnowledgeRequest::refreshesBeforeReading).
  static bool answers(const KnowledgeRequest& request);

  // OrvanelKnowledgeCLI::runRequest with the refresh going through the watch of the configuration
  // `environment` and `folders` make: started on first use (that refresh looks at everything),
  // replaced when another configuration comes. The store's connection stays open from one run to
  // the next (KeptStore), and so does what it read of the OpenCode database's leaves
  // (OpenCodeLeafMemory). One run at a time; any thread.
  RunOutput run(const KnowledgeRequest& request, const Environment& environment,
                const ProgramFolders& folders, const Clock& clock,
                const ProgramPrivatePaths& privatePaths);

 private:
  std::mutex mutex_;
  std::string watchedKey_;
  std::unique_ptr<SourceWatch> watch_;
  KeptStore store_;
  OpenCodeLeafMemory openCodeLeaves_;
};

}  // namespace orvanel::knowledge
