// sessions metadata and sessions order: imported legacy records about sessions, matched by
// the session id as typed (the store compares it as an id or id prefix itself).
#include "knowledge/commands/memory_commands.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/store/legacy_metadata_store.h"

namespace orvanel::knowledge {
namespace {

template <typename Query>
KnowledgeResult<Json> importedSessionRecords(const char* operation, const CommandInput& input,
                                             Query&& query) {
  std::optional<std::string> id;
  if (!input.positional.empty()) id = input.positional[0];
  KnowledgeResult<std::vector<Json>> rows = query(id, input.numbers.at("--limit"));
  if (!rows) return rows.error();
  Json records = Json::array();
  for (Json& row : rows.value()) records.push_back(std::move(row));
  return KnowledgeRuntime::basePayload(
      Json{{"operation", operation}, {"count", records.size()}, {"records", std::move(records)}});
}

}  // namespace

KnowledgeResult<Json> sessionsMetadataCommand(KnowledgeRuntime& runtime,
                                              const CommandInput& input) {
  return importedSessionRecords(
      "sessions.metadata", input, [&](const std::optional<std::string>& id, std::int64_t limit) {
        return LegacyMetadataStore(runtime.database()).importedSessionMetadata(id, limit);
      });
}

KnowledgeResult<Json> sessionsOrderCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  return importedSessionRecords(
      "sessions.order", input, [&](const std::optional<std::string>& id, std::int64_t limit) {
        return LegacyMetadataStore(runtime.database()).importedSessionOrder(id, limit);
      });
}

}  // namespace orvanel::knowledge
