// The recognizer's memory of line images it has read: a least-recently-used table.
#include "platform/recognition/recognized_line_memory.h"

namespace orvanel::platform {

// A list in order of use is paired with a hash index of iterators into it, both holding the same
// keys. Lookups and writes move their entry to the front, so the back is the next to drop.
RecognizedLineMemory::RecognizedLineMemory(std::size_t capacity) : capacity_(capacity) {}

std::optional<RecognizedLineMemory::Reading> RecognizedLineMemory::find(const std::string& key) {
  const auto found = index_.find(key);
  if (found == index_.end()) return std::nullopt;
  // splice relinks the node without copying it, so the iterator in the index stays valid.
  entries_.splice(entries_.begin(), entries_, found->second);
  return found->second->second;
}

void RecognizedLineMemory::remember(const std::string& key, Reading reading) {
  if (const auto found = index_.find(key); found != index_.end()) {
    found->second->second = std::move(reading);
    entries_.splice(entries_.begin(), entries_, found->second);
    return;
  }
  entries_.emplace_front(key, std::move(reading));
  index_.emplace(key, entries_.begin());
  while (index_.size() > capacity_) {
    // The index goes first, as its key is read from the node that pop_back destroys.
    index_.erase(entries_.back().first);
    entries_.pop_back();
  }
}

std::vector<std::string> RecognizedLineMemory::keys() const {
  std::vector<std::string> kept;
  for (const Entry& entry : entries_) kept.push_back(entry.first);
  return kept;
}

}  // namespace orvanel::platform
