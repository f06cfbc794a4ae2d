// KnowledgeIndexDeadline: the one total time budget of an indexing pass, on the monotonic
// clock. One object per pass, shared by reference with every reader the pass calls.
#pragma once

#include <cstdint>

#include "base/clock.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/model/checkpoint.h"

namespace orvanel::knowledge {

class KnowledgeIndexDeadline final {
 public:
  // The deadline passes `milliseconds` (negative counts as 0) after the clock's current
  // monotonic reading; the sum saturates at the largest reading. `clock` must outlive the
  // deadline.
  KnowledgeIndexDeadline(std::int64_t milliseconds, const Clock& clock);

  // index_timeout "Knowledge indexing exceeded its total execution deadline" once the
  // clock reads the deadline or later.
  KnowledgeStatus check() const;

  // check() as the readers' checkpoint; the deadline must outlive it.
  Checkpoint checkpoint() const;

  MonotonicTime deadline() const { return deadline_; }

 private:
  const Clock& clock_;
  MonotonicTime deadline_{};
};

// The checkpoint of an optional deadline: its check, or one that does nothing.
Checkpoint checkpointOf(const KnowledgeIndexDeadline* deadline);

KnowledgeError indexTimeout();

}  // namespace orvanel::knowledge
