// Knowledge commands answered by a long-lived process through one file-notification watch.
#include "knowledge/cli/watched_knowledge_reads.h"

#include "knowledge/cli/orvanel_knowledge_cli.h"
#include "knowledge/runtime/knowledge_configuration.h"
#include "knowledge/runtime/source_watch.h"

namespace orvanel::knowledge {
namespace {

// What a watch depends on: the roots it watches and the store it keeps fresh.
std::string watchKey(const KnowledgeConfiguration& configuration) {
  std::string key = configuration.databaseURL;
  for (const ProviderSource& source : configuration.sources) {
    key += '\0';
    key += source.root;
  }
  return key;
}

}  // namespace

WatchedKnowledgeReads::WatchedKnowledgeReads() = default;
WatchedKnowledgeReads::~WatchedKnowledgeReads() = default;

bool WatchedKnowledgeReads::answers(const KnowledgeRequest& request) {
  return request.refreshesBeforeReading();
}

RunOutput WatchedKnowledgeReads::run(const KnowledgeRequest& request,
                                     const Environment& environment, const ProgramFolders& folders,
                                     const Clock& clock, const ProgramPrivatePaths& privatePaths) {
  const std::lock_guard held(mutex_);
  return OrvanelKnowledgeCLI::runRequest(
      request, environment, folders, clock, privatePaths,
      [this](const KnowledgeConfiguration& configuration) -> OrvanelKnowledgeCLI::Lent {
        std::string key = watchKey(configuration);
        if (!watch_ || key != watchedKey_) {
          watch_.reset();
          watch_ = std::make_unique<SourceWatch>(configuration);
          watchedKey_ = std::move(key);
        }
        return {watch_.get(), &store_, &openCodeLeaves_};
      });
}

}  // namespace orvanel::knowledge
