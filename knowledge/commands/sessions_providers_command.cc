// The "sessions providers" command: each configured source and what the store holds of it.
#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/commands/store_figures.h"
#include "knowledge/runtime/knowledge_runtime.h"

namespace orvanel::knowledge {

KnowledgeResult<Json> sessionsProvidersCommand(KnowledgeRuntime& runtime, const CommandInput&) {
  KnowledgeResult<Json> counts = providerSessionCounts(runtime.database());
  if (!counts) return counts.error();
  Json list = Json::array();
  // Goes by the configured sources, so a provider with stored sessions but no source is not
  // listed, and one without stored sessions is listed with 0.
  for (const ProviderSource& source : runtime.configuration().sources) {
    const std::string name(rawValue(source.provider));
    // The root is looked for at each call, so a source whose root is gone shows as unavailable
    // while its stored sessions are still counted.
    list.push_back(Json{{"name", name},
                        {"root", source.root},
                        {"available", pathExists(source.root)},
                        {"indexed_sessions", counts.value().value(name, std::int64_t{0})}});
  }
  return KnowledgeRuntime::basePayload(
      Json{{"operation", "sessions.providers"}, {"providers", std::move(list)}});
}

}  // namespace orvanel::knowledge
