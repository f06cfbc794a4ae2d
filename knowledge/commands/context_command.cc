// The context command: a project's active work beside its accepted memory.
#include "knowledge/commands/memory_commands.h"
#include "knowledge/runtime/knowledge_runtime.h"

namespace orvanel::knowledge {

// Loads one project's memory entries and sorts them into active work and accepted memory. Entries
// that are not work count as accepted whatever their status; work counts as accepted once
// "complete", and work in any other status but "active" is left out of both lists. Without
// "--project" the current working directory is the project.
KnowledgeResult<Json> contextCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  // The limit applies to the entries read, before they are sorted, so both lists share it: 5
  // active, 30 complete and 15 notes use up all 50 and give 5 and 45.
  constexpr std::int64_t kContextEntries = 50;
  const std::string project = optionOf(input, "--project").value_or(currentWorkingDirectory());
  KnowledgeResult<std::vector<MemoryEntry>> entries =
      runtime.localMemory().list(std::nullopt, project, kContextEntries);
  if (!entries) return entries.error();
  // Starting from an explicit array makes an empty list print as [] and not as null.
  Json activeWork = Json::array();
  Json acceptedMemory = Json::array();
  for (const MemoryEntry& entry : entries.value()) {
    if (entry.kind != "work") {
      acceptedMemory.push_back(entry.json());
    } else if (entry.status == "active") {
      activeWork.push_back(entry.json());
    } else if (entry.status == "complete") {
      acceptedMemory.push_back(entry.json());
    }
  }
  return KnowledgeRuntime::basePayload(Json{{"operation", "memory.context"},
                                            {"project", project},
                                            {"active_work", std::move(activeWork)},
                                            {"accepted_memory", std::move(acceptedMemory)}});
}

}  // namespace orvanel::knowledge
