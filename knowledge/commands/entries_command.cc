// The entries commands: listing, reading and searching the current memory entries.
#include "knowledge/commands/memory_commands.h"
#include "knowledge/runtime/knowledge_runtime.h"

namespace orvanel::knowledge {
namespace {

// Answers the list, read and search requests on memory entries by calling the local memory and
// wrapping what it returns in the common payload. Listing and searching share one conversion to a
// JSON array, which stays an array when nothing matched. Errors from the memory are passed on
// unchanged.
Json entryList(const std::vector<MemoryEntry>& entries) {
  Json list = Json::array();
  for (const MemoryEntry& entry : entries) list.push_back(entry.json());
  return list;
}

}  // namespace

KnowledgeResult<Json> entriesListCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  // at() throws when the key is absent, so the row's grammar has to store "--limit" in `numbers`
  // even when the user gave none. Kind and project may be absent.
  KnowledgeResult<std::vector<MemoryEntry>> entries = runtime.localMemory().list(
      optionOf(input, "--kind"), optionOf(input, "--project"), input.numbers.at("--limit"));
  if (!entries) return entries.error();
  return KnowledgeRuntime::basePayload(Json{{"operation", "memory.entries.list"},
                                            {"count", entries.value().size()},
                                            {"entries", entryList(entries.value())}});
}

KnowledgeResult<Json> entriesReadCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  // The index is not checked, so this relies on the grammar having kept an ID.
  KnowledgeResult<MemoryEntry> entry = runtime.localMemory().read(input.positional[0]);
  if (!entry) return entry.error();
  return KnowledgeRuntime::basePayload(
      Json{{"operation", "memory.entries.read"}, {"entry", entry.value().json()}});
}

KnowledgeResult<Json> entriesSearchCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  // The limit comes from the parsed query here, not from `numbers`, because this row uses
  // queryWords.
  KnowledgeResult<std::vector<MemoryEntry>> entries =
      runtime.localMemory().search(input.query.query, input.query.limit);
  if (!entries) return entries.error();
  // "count" is the length of the list returned, so it does not tell whether the limit left further
  // matches out.
  return KnowledgeRuntime::basePayload(Json{{"operation", "memory.entries.search"},
                                            {"query", input.query.query},
                                            {"count", entries.value().size()},
                                            {"entries", entryList(entries.value())}});
}

}  // namespace orvanel::knowledge
