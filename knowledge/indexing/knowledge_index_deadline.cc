// The indexing deadline on the injected clock's monotonic time.
#include "knowledge/indexing/knowledge_index_deadline.h"

#include <algorithm>

namespace orvanel::knowledge {

KnowledgeError indexTimeout() {
  return {codes::kIndexTimeout, "Knowledge indexing exceeded its total execution deadline"};
}

KnowledgeIndexDeadline::KnowledgeIndexDeadline(std::int64_t milliseconds, const Clock& clock)
    : clock_(clock) {
  const MonotonicTime now = clock_.monotonicNow();
  const MonotonicTime maximum = MonotonicTime::max();
  // Milliseconds that would pass the largest reading saturate before they are converted.
  const std::int64_t span = std::max<std::int64_t>(milliseconds, 0);
  const MonotonicTime room = maximum - now;
  // The comparison is made in whole milliseconds, rounded down, so the addition cannot overflow.
  // With 2.5 ms of room, a span of 2 is added and a span of 3 saturates.
  deadline_ = span > std::chrono::duration_cast<std::chrono::milliseconds>(room).count()
                  ? maximum
                  : now + std::chrono::milliseconds(span);
}

KnowledgeStatus KnowledgeIndexDeadline::check() const {
  // Reaching the deadline already counts as passing it, so a budget of 0 fails at the first check.
  if (clock_.monotonicNow() >= deadline_) return indexTimeout();
  return {};
}

Checkpoint KnowledgeIndexDeadline::checkpoint() const {
  return [this] { return check(); };
}

Checkpoint checkpointOf(const KnowledgeIndexDeadline* deadline) {
  // A null deadline means no time limit: the checkpoint reports success whenever it is called, so
  // readers need no null test.
  if (deadline == nullptr) return [] { return KnowledgeStatus(); };
  return deadline->checkpoint();
}

}  // namespace orvanel::knowledge
