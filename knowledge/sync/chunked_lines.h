// The lines of a stream that arrives in chunks (a snapshot's canonical messages), read
// where each chunk lies: only a line that spans two chunks is copied.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

class ChunkedLines final {
 public:
  // Calls `line(std::string_view)` (returning KnowledgeStatus) for every line `chunk`
  // completes, without its line feed, in stream order; the rest waits for the next chunk.
  // Stops at and returns the first failure. The views live until `line` returns.
  template <typename Line>
  KnowledgeStatus feed(std::string_view chunk, Line&& line) {
    std::size_t start = 0;
    if (!pending_.empty()) {
      const std::size_t newline = chunk.find('\n');
      if (newline == std::string_view::npos) {
        pending_ += chunk;
        return {};
      }
      pending_.append(chunk.data(), newline);
      start = newline + 1;
      const std::string joined = std::move(pending_);
      pending_.clear();
      if (KnowledgeStatus done = line(std::string_view(joined)); !done) return done;
    }
    for (std::size_t newline = chunk.find('\n', start); newline != std::string_view::npos;
         newline = chunk.find('\n', start)) {
      if (KnowledgeStatus done = line(chunk.substr(start, newline - start)); !done) return done;
      start = newline + 1;
    }
    pending_.append(chunk.data() + start, chunk.size() - start);
    return {};
  }

  // The bytes of the line still waiting for its end.
  std::size_t pendingBytes() const { return pending_.size(); }
  // True when the stream so far ended with a whole line.
  bool complete() const { return pending_.empty(); }

 private:
  std::string pending_;
};

}  // namespace orvanel::knowledge
