// KnowledgeIndexDeadline: the one total time budget of an indexing pass, on the monotonic
// clock. One object per pass, shared by reference with every reader the pass calls.
#pragma once

#include <cstdint>
#include <functional>

#include "knowledge/model/knowledge_error.h"
#include "knowledge/model/checkpoint.h"

namespace orvanel::knowledge {

// Monotonic uptime in nanoseconds.
using MonotonicClock = std::function<std::uint64_t()>;

// CLOCK_MONOTONIC.
MonotonicClock systemMonotonicClock();

class KnowledgeIndexDeadline final {
 public:
  // The deadline passes `milliseconds` (negative counts as 0) after the clock's current
  // reading; the sum saturates at the largest reading.
  explicit KnowledgeIndexDeadline(std::int64_t milliseconds,
                                  MonotonicClock clock = systemMonotonicClock());

  // index_timeout "Knowledge indexing exceeded its total execution deadline" once the
  // clock reads the deadline or later.
  KnowledgeStatus check() const;

  // check() as the readers' checkpoint; the deadline must outlive it.
  Checkpoint checkpoint() const;

  std::uint64_t deadlineUptimeNanoseconds() const { return deadlineUptimeNanoseconds_; }

 private:
  MonotonicClock clock_;
  std::uint64_t deadlineUptimeNanoseconds_ = 0;
};

// The checkpoint of an optional deadline: its check, or one that does nothing.
Checkpoint checkpointOf(const KnowledgeIndexDeadline* deadline);

KnowledgeError indexTimeout();

}  // namespace orvanel::knowledge
