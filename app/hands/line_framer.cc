// Complete lines are handed out straight from the caller's bytes; only a partial line is
// copied, and a partial line that grows past the limit is discarded as it arrives.
#include "app/hands/line_framer.h"

#include <cstring>

namespace orvanel::app::hands {

void LineFramer::feed(std::string_view bytes, const LineHandler& onLine, const DropHandler& onDropped) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const void* found = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
    if (found == nullptr) {
      const std::size_t rest = bytes.size() - at;
      if (discarding_) return;
      if (partial_.size() + rest > maxLine_) {
        partial_.clear();
        partial_.shrink_to_fit();
        discarding_ = true;
        onDropped();
        return;
      }
      partial_.append(bytes.data() + at, rest);
      return;
    }
    const std::size_t end = static_cast<const char*>(found) - bytes.data();
    const std::string_view segment = bytes.substr(at, end - at);
    at = end + 1;
    if (discarding_) {
      discarding_ = false;
      continue;
    }
    if (partial_.empty()) {
      if (segment.size() > maxLine_) {
        onDropped();
      } else {
        onLine(segment);
      }
      continue;
    }
    if (partial_.size() + segment.size() > maxLine_) {
      partial_.clear();
      onDropped();
      continue;
    }
    partial_.append(segment);
    // The buffer keeps its capacity for the next long line.
    onLine(partial_);
    partial_.clear();
  }
}

void LineFramer::clear() {
  partial_.clear();
  discarding_ = false;
}

}  // namespace orvanel::app::hands
