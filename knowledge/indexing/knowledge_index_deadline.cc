// The indexing deadline on CLOCK_MONOTONIC (or an injected clock).
#include "knowledge/indexing/knowledge_index_deadline.h"

#include <time.h>

#include <algorithm>
#include <limits>

namespace orvanel::knowledge {

MonotonicClock systemMonotonicClock() {
  return [] {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ULL +
           static_cast<std::uint64_t>(now.tv_nsec);
  };
}

KnowledgeError indexTimeout() {
  return {"index_timeout", "Knowledge indexing exceeded its total execution deadline"};
}

KnowledgeIndexDeadline::KnowledgeIndexDeadline(std::int64_t milliseconds, MonotonicClock clock)
    : clock_(std::move(clock)) {
  const std::uint64_t now = clock_();
  const std::uint64_t span =
      static_cast<std::uint64_t>(std::max<std::int64_t>(milliseconds, 0)) * 1000000ULL;
  const std::uint64_t maximum = std::numeric_limits<std::uint64_t>::max();
  deadlineUptimeNanoseconds_ = span > maximum - now ? maximum : now + span;
}

KnowledgeStatus KnowledgeIndexDeadline::check() const {
  if (clock_() >= deadlineUptimeNanoseconds_) return indexTimeout();
  return {};
}

Checkpoint KnowledgeIndexDeadline::checkpoint() const {
  return [this] { return check(); };
}

Checkpoint checkpointOf(const KnowledgeIndexDeadline* deadline) {
  if (deadline == nullptr) return [] { return KnowledgeStatus(); };
  return deadline->checkpoint();
}

}  // namespace orvanel::knowledge
