// The work commands: work items started, annotated and finished as memory entries, and
// listed beside the work records imported from older stores.
#include "knowledge/commands/memory_commands.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/store/legacy_metadata_store.h"

namespace orvanel::knowledge {
namespace {

// Shared ending of the start, note and finish commands: a store error is passed on unchanged, and
// a stored entry is wrapped in the base payload under the operation's name.
KnowledgeResult<Json> workEntryResult(const char* operation,
                                      const KnowledgeResult<MemoryEntry>& entry) {
  if (!entry) return entry.error();
  return KnowledgeRuntime::basePayload(
      Json{{"operation", operation}, {"entry", entry.value().json()}});
}

}  // namespace

// The first positional argument must be present, as it is read without a test here. A missing
// --body is stored as empty text, and a missing --project falls back to the current working
// directory.
KnowledgeResult<Json> workStartCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  return workEntryResult(
      "memory.work.start",
      runtime.localMemory().remember(
          "work", input.positional[0], optionOf(input, "--body").value_or(""),
          optionOf(input, "--project").value_or(currentWorkingDirectory())));
}

// Needs two positional arguments, the entry and its new text. The last argument of update() is
// left empty here, whereas workFinishCommand() passes "complete" in that place.
KnowledgeResult<Json> workNoteCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  return workEntryResult("memory.work.note", runtime.localMemory().update(
                                                 input.positional[0], input.positional[1],
                                                 std::nullopt));
}

// The body goes on as an optional, so a missing --body reaches update() as no value and not as
// empty text, unlike in workStartCommand().
KnowledgeResult<Json> workFinishCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  return workEntryResult("memory.work.finish",
                         runtime.localMemory().update(input.positional[0],
                                                      optionOf(input, "--body"),
                                                      std::string("complete")));
}

// Reads two sources, each with its own limit, and keeps them in separate lists. If either read
// fails the command returns that error, with no partial listing.
KnowledgeResult<Json> workListCommand(KnowledgeRuntime& runtime, const CommandInput&) {
  constexpr std::int64_t kListedWork = 100;
  constexpr std::int64_t kListedImportedWork = 1000;
  KnowledgeResult<std::vector<MemoryEntry>> entries =
      runtime.localMemory().list(std::string("work"), std::nullopt, kListedWork);
  if (!entries) return entries.error();
  KnowledgeResult<std::vector<Json>> imported =
      LegacyMetadataStore(runtime.database()).importedWork(std::nullopt, kListedImportedWork);
  if (!imported) return imported.error();
  Json list = Json::array();
  for (const MemoryEntry& entry : entries.value()) list.push_back(entry.json());
  Json importedRecords = Json::array();
  for (Json& record : imported.value()) importedRecords.push_back(std::move(record));
  // Sizes are read before the lists are moved, which holds because the items of a braced list are
  // evaluated from left to right; putting "entries" ahead of "count" would count a moved-from
  // list. Both counts are those of the lists returned, not totals in the store.
  return KnowledgeRuntime::basePayload(Json{{"operation", "memory.work.list"},
                                            {"count", list.size()},
                                            {"entries", std::move(list)},
                                            {"imported_count", importedRecords.size()},
                                            {"imported_records", std::move(importedRecords)}});
}

}  // namespace orvanel::knowledge

namespace orvanel::knowledge {

// Filters that were not given are passed on as empty optionals. "--limit" is read with at(), which
// throws when the key is missing, so the number must be filled in before this runs.
KnowledgeResult<Json> workDiffsCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  KnowledgeResult<std::vector<Json>> rows =
      LegacyMetadataStore(runtime.database())
          .importedWorkDiffs(optionOf(input, "--repo"), optionOf(input, "--path"),
                             optionOf(input, "--session"), optionOf(input, "--query"),
                             input.numbers.at("--limit"));
  if (!rows) return rows.error();
  Json diffs = Json::array();
  for (Json& row : rows.value()) diffs.push_back(std::move(row));
  // "count" has to stay ahead of "diffs", because the rows are moved out by the later item.
  return KnowledgeRuntime::basePayload(Json{
      {"operation", "memory.work.diffs"}, {"count", diffs.size()}, {"diffs", std::move(diffs)}});
}

}  // namespace orvanel::knowledge
