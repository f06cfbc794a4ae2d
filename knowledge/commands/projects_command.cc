// projects: the imported legacy projects, one row per project folder.
#include "knowledge/commands/memory_commands.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/store/legacy_metadata_store.h"

namespace orvanel::knowledge {

KnowledgeResult<Json> projectsCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  // numbers.at relies on projectsWords having stored a limit, typed or default. Without "--path"
  // the store receives nullopt.
  KnowledgeResult<std::vector<Json>> rows =
      LegacyMetadataStore(runtime.database())
          .importedProjects(optionOf(input, "--path"), input.numbers.at("--limit"));
  if (!rows) return rows.error();
  Json projects = Json::array();
  for (Json& row : rows.value()) projects.push_back(std::move(row));
  // Braced initializers are evaluated left to right, so the count is taken before the array is
  // moved. Swapping the two entries would count a moved-from value.
  return KnowledgeRuntime::basePayload(Json{{"operation", "memory.projects"},
                                            {"count", projects.size()},
                                            {"projects", std::move(projects)}});
}

}  // namespace orvanel::knowledge
