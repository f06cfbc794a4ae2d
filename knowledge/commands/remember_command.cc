// The remember command: one new memory entry in the log.
#include "knowledge/commands/memory_commands.h"
#include "knowledge/runtime/knowledge_runtime.h"

namespace orvanel::knowledge {

KnowledgeResult<Json> rememberCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  // Exactly two positional words are guaranteed by rememberWords. The argument of value_or is
  // evaluated regardless, so the current directory is looked up even when "--project" is given,
  // and then dropped.
  KnowledgeResult<MemoryEntry> entry = runtime.localMemory().remember(
      input.positional[0], input.positional[1], optionOf(input, "--body").value_or(""),
      optionOf(input, "--project").value_or(currentWorkingDirectory()));
  if (!entry) return entry.error();
  return KnowledgeRuntime::basePayload(
      Json{{"operation", "memory.remember"}, {"entry", entry.value().json()}});
}

}  // namespace orvanel::knowledge
