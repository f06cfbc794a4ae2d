// The search and recall commands: one question answered with the matching indexed
// sessions and the matching memory entries.
#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/store/full_text_query.h"
#include "knowledge/store/session_queries.h"

namespace orvanel::knowledge {
namespace {

// The three handlers below share this body and differ only in the operation label they pass, so a
// change here reaches all of them.
KnowledgeResult<Json> answerQuery(KnowledgeRuntime& runtime, const ParsedQuery& parsed,
                                  const char* operation) {
  // A query that is white space from end to end holds no term.
  if (whiteSpaceTerms(parsed.query).empty()) {
    // Refusing here means that neither the session index nor the memory log is searched for a
    // blank query.
    return KnowledgeError{codes::kEmptyQuery, "A non-empty query is required"};
  }
  // The limit goes to each search separately, so it is not a total shared by sessions and
  // memories.
  KnowledgeResult<std::vector<Json>> results =
      SessionQueries(runtime.database()).search(parsed.query, parsed.limit);
  if (!results) return results.error();
  KnowledgeResult<std::vector<MemoryEntry>> memories =
      runtime.localMemory().search(parsed.query, parsed.limit);
  // A failed memory search fails the whole command, and the session results already found are
  // discarded.
  if (!memories) return memories.error();
  Json memoryList = Json::array();
  for (const MemoryEntry& entry : memories.value()) memoryList.push_back(entry.json());
  // Both counts are read before their lists are moved, which holds because braced initializers run
  // left to right. Keep each count ahead of its list.
  return KnowledgeRuntime::basePayload(Json{{"operation", operation},
                                            {"query", parsed.query},
                                            {"count", results.value().size()},
                                            {"results", std::move(results).value()},
                                            {"memory_count", memoryList.size()},
                                            {"memories", std::move(memoryList)}});
}

}  // namespace

// The question comes from input.query rather than the positional words, so the grammar paired with
// this handler has to fill that field.
KnowledgeResult<Json> recallCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  return answerQuery(runtime, input.query, "recall");
}

KnowledgeResult<Json> searchCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  return answerQuery(runtime, input.query, "search");
}

KnowledgeResult<Json> sessionsSearchCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  return answerQuery(runtime, input.query, "sessions.search");
}

}  // namespace orvanel::knowledge
