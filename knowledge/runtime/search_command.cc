// The search and recall commands: one question answered with the matching indexed
// sessions and the matching memory entries.
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/store/full_text_query.h"

namespace orvanel::knowledge {

KnowledgeResult<Json> KnowledgeRuntime::searchCommand(const Words& words, const std::string& kind) {
  KnowledgeResult<ParsedQuery> parsed = parseQuery(words);
  if (!parsed) return parsed.error();
  if (KnowledgeStatus indexed = ensureIndexed(); !indexed) return indexed.error();
  return search(parsed.value().query, parsed.value().limit, kind);
}

KnowledgeResult<Json> KnowledgeRuntime::search(const std::string& query, std::int64_t limit,
                                               const std::string& kind) {
  // A query that is white space from end to end holds no term.
  if (whiteSpaceTerms(query).empty()) {
    return KnowledgeError{"empty_query", "A non-empty query is required"};
  }
  KnowledgeResult<std::vector<Json>> results = database_.search(query, limit);
  if (!results) return results.error();
  KnowledgeResult<std::vector<MemoryEntry>> memories = localMemory_.search(query, limit);
  if (!memories) return memories.error();
  Json memoryList = Json::array();
  for (const MemoryEntry& entry : memories.value()) memoryList.push_back(entry.json());
  return basePayload(Json{{"operation", kind},
                          {"query", query},
                          {"count", results.value().size()},
                          {"results", std::move(results).value()},
                          {"memory_count", memoryList.size()},
                          {"memories", std::move(memoryList)}});
}

}  // namespace orvanel::knowledge
