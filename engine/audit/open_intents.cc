// One mutex orders the engine's records and the seal's: whichever writes a result first
// takes the request off the list.
#include "engine/audit/open_intents.h"

namespace orvanel::engine {

bool OpenIntents::open(Json auditedRequest, bool audited, const RecordWriter& writeIntent) {
  std::lock_guard held(mutex_);
  if (sealed_ || !writeIntent()) return false;
  open_.push_back(Open{std::move(auditedRequest), audited});
  return true;
}

bool OpenIntents::close(const RecordWriter& writeResult) {
  std::lock_guard held(mutex_);
  if (sealed_) return true;
  if (!open_.empty()) open_.pop_back();
  return writeResult();
}

bool OpenIntents::seal(const Json& response, const ResultWriter& write) {
  std::lock_guard held(mutex_);
  sealed_ = true;
  bool allWritten = true;
  while (!open_.empty()) {
    const Open& innermost = open_.back();
    allWritten = write(innermost.auditedRequest, innermost.audited, response) && allWritten;
    open_.pop_back();
  }
  return allWritten;
}

std::size_t OpenIntents::size() {
  std::lock_guard held(mutex_);
  return open_.size();
}

}  // namespace orvanel::engine
