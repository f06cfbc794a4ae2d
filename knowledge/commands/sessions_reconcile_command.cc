// The "sessions reconcile" command: compares two sessions related by lineage (the same
// session, parent and child, or siblings), finds their common beginning by message
// content, classifies them and plans the order of the messages after it; with "--apply"
// the store writes the derived session.
#include <algorithm>

#include "base/json_members.h"
#include "base/unicode_text.h"
#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/commands/session_consumers.h"
#include "knowledge/commands/session_resolution.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/store/reconciled_sessions.h"
#include "knowledge/store/session_queries.h"

namespace orvanel::knowledge {
namespace {

// Compares two lineage-related sessions and plans how their differing ends would be merged. The
// command resolves both ids, checks the lineage, loads both message lists and counts the leading
// messages whose digests agree. What follows on either side becomes plan entries, sorted by one
// text key and returned as JSON with the relationship. Without "--apply" the plan is just
// reported; with it the same plan goes to the store. The entries point into the loaded message
// lists, so those lists must stay alive and unchanged while entries are in use.
struct PlanEntry {
  std::string source;  // "left" or "right"
  const ReconciliationMessage* message;

  // Timestamp text, source and the ordinal's decimal text, separated by U+0000, which sorts
  // below every other character.
  std::string sortKey() const {
    // The separator makes a shorter timestamp sort before a longer one that starts with it. For
    // "10:00" and "10:00:05" it compares U+0000 with ":"; without it the "l" of "left" would meet
    // the ":" and the longer one would come first. On equal timestamps "left" precedes "right".
    std::string key = message->timestamp;
    key += '\0';
    key += source;
    key += '\0';
    key += std::to_string(message->ordinal);
    return key;
  }
};

// Takes the counts of messages after the common beginning. Lists of 5 and 8 messages with 5 in
// common give 0 and 3, hence "fast_forward_right". The test for two zeros must stay first, or
// equal sessions would also be reported as a fast forward.
std::string relationshipOf(std::size_t leftOnly, std::size_t rightOnly) {
  if (leftOnly == 0 && rightOnly == 0) return "identical";
  if (leftOnly == 0) return "fast_forward_right";
  if (rightOnly == 0) return "fast_forward_left";
  return "divergent_fork";
}

}  // namespace

KnowledgeResult<Json> sessionsReconcileCommand(KnowledgeRuntime& runtime,
                                               const CommandInput& input) {
  const std::string& leftID = input.positional[0];
  const std::string& rightID = input.positional[1];
  KnowledgeResult<std::string> leftKey = resolveSessionKey(runtime.database(), leftID);
  if (!leftKey) return leftKey.error();
  KnowledgeResult<std::string> rightKey = resolveSessionKey(runtime.database(), rightID);
  if (!rightKey) return rightKey.error();

  SessionQueries queries(runtime.database());
  KnowledgeResult<Json> left = queries.sessionHeader(leftKey.value());
  if (!left) return left;
  KnowledgeResult<Json> right = queries.sessionHeader(rightKey.value());
  if (!right) return right;
  KnowledgeResult<Json> leftLineage = queries.lineageHeader(leftKey.value());
  if (!leftLineage) return leftLineage;
  KnowledgeResult<Json> rightLineage = queries.lineageHeader(rightKey.value());
  if (!rightLineage) return rightLineage;
  const std::string leftSession = jsonStringOr(left.value(), "id", "");
  const std::string rightSession = jsonStringOr(right.value(), "id", "");
  const std::string leftParent = jsonStringOr(leftLineage.value(), "parent_session_id", "");
  const std::string rightParent = jsonStringOr(rightLineage.value(), "parent_session_id", "");
  // Parents are compared with the ids from the headers, not with the resolved keys. The sibling
  // case needs a parent that is not empty: two root sessions both fall back to "" and would
  // otherwise count as siblings.
  const bool related = leftKey.value() == rightKey.value() || leftParent == rightSession ||
                       rightParent == leftSession ||
                       (!leftParent.empty() && leftParent == rightParent);
  if (!related) {
    return KnowledgeError{codes::kUnrelatedSessions,
                          "Reconciliation requires identical, parent-child, or sibling lineage"};
  }

  ReconciledSessions store(runtime.database());
  KnowledgeResult<std::vector<ReconciliationMessage>> leftMessages =
      store.reconciliationMessages(leftKey.value());
  if (!leftMessages) return leftMessages.error();
  KnowledgeResult<std::vector<ReconciliationMessage>> rightMessages =
      store.reconciliationMessages(rightKey.value());
  if (!rightMessages) return rightMessages.error();
  const std::vector<ReconciliationMessage>& l = leftMessages.value();
  const std::vector<ReconciliationMessage>& r = rightMessages.value();
  // Counting stops at the first difference and later matches are not realigned. Digests A B C D
  // against A B X D give 2, so D enters the plan once from the left and once from the right.
  std::size_t common = 0;
  while (common < l.size() && common < r.size() && l[common].digest == r[common].digest) ++common;

  std::vector<PlanEntry> entries;
  for (std::size_t i = common; i < l.size(); ++i) entries.push_back({"left", &l[i]});
  for (std::size_t i = common; i < r.size(); ++i) entries.push_back({"right", &r[i]});
  // Entries with equal keys keep the order in which they were pushed, so the same input gives the
  // same plan.
  std::stable_sort(entries.begin(), entries.end(), [](const PlanEntry& a, const PlanEntry& b) {
    return a.sortKey() < b.sortKey();
  });
  Json plan = Json::array();
  for (const PlanEntry& entry : entries) {
    plan.push_back(Json{{"source", entry.source},
                        {"id", entry.message->id},
                        {"ordinal", entry.message->ordinal},
                        {"timestamp", entry.message->timestamp},
                        {"digest", entry.message->digest}});
  }
  // Neither subtraction can wrap below zero, because the loop above kept the common count within
  // both sizes.
  const std::string relationship = relationshipOf(l.size() - common, r.size() - common);
  // The common message id is the left session's; the right message at that place has the same
  // digest, but its id was not compared. With nothing in common the id is empty. The plan is
  // copied here because the store may still need it below.
  Json result{{"operation", "sessions.reconcile"},
              {"left_id", leftID},
              {"right_id", rightID},
              {"relationship", relationship},
              {"common_prefix_messages", static_cast<std::int64_t>(common)},
              {"left_only_messages", static_cast<std::int64_t>(l.size() - common)},
              {"right_only_messages", static_cast<std::int64_t>(r.size() - common)},
              {"common_message_id", common > 0 ? l[common - 1].id : std::string()},
              {"merge_policy", kReconciliationMergePolicy},
              {"merge_plan", plan},
              {"applied", false}};
  const auto apply = input.options.find("--apply");
  if (apply != input.options.end()) {
    const std::string& newID = apply->second;
    // An id made up of white space alone is refused before the store is asked to write anything.
    if (trimmedWhiteSpace(newID).empty()) {
      return KnowledgeError{codes::kInvalidSessionId, "The derived session ID cannot be empty"};
    }
    KnowledgeResult<Json> derived = store.createReconciledSession(
        newID, leftKey.value(), rightKey.value(), static_cast<std::int64_t>(common), plan,
        relationship);
    if (!derived) return derived;
    // Set after the store has succeeded. If it fails, its error replaces the whole report, so no
    // plan is returned with a failed apply.
    result["applied"] = true;
    result["derived_session"] = std::move(derived).value();
  }
  return KnowledgeRuntime::basePayload(std::move(result));
}

}  // namespace orvanel::knowledge
