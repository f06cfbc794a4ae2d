// WsOutbox: the frames the main thread hands to a socket, waiting for the I/O thread. They
// are kept in call order in one buffer that is reused from batch to batch, so handing a frame
// over costs one copy and, once the buffers have grown, no allocation. The I/O thread takes
// everything waiting at once and writes it frame by frame.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvanel::app {

// Frames laid end to end: frame i is bytes[ends[i-1], ends[i]).
struct WsFrames {
  std::string bytes;
  std::vector<std::size_t> ends;

  bool empty() const { return ends.empty(); }
  std::string_view frame(std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : ends[index - 1];
    return std::string_view(bytes).substr(begin, ends[index] - begin);
  }
  void clear() {
    bytes.clear();
    ends.clear();
  }
};

class WsOutbox final {
 public:
  // `limit`: the most bytes that may wait unwritten, handed over and not yet reported written.
  explicit WsOutbox(std::size_t limit) : limit_(limit) {}

  enum class Added {
    kQueued,    // the I/O thread will take it with what already waits
    kWake,      // the I/O thread is idle: post it a call that takes the frames
    kOverflow,  // over the limit: everything waiting is dropped and later frames are refused
    kRefused,   // the outbox was closed or overflowed before
  };
  // Any thread. Appends a copy of one frame.
  Added add(std::string_view frame);

  // I/O thread. Swaps everything waiting into `batch` (cleared first, so both buffers keep
  // their capacity); false when nothing waits, after which the next add asks for a wake.
  bool take(WsFrames& batch);
  // I/O thread. `bytes` of taken frames were written (or dropped).
  void written(std::size_t bytes);
  // Any thread. Drops everything waiting and refuses later frames.
  void close();

 private:
  const std::size_t limit_;
  std::mutex mutex_;
  WsFrames waiting_;
  std::size_t unwritten_ = 0;  // waiting plus taken and not yet written
  bool wakeOwed_ = false;      // the I/O thread has been asked to take, or will look again
  bool closed_ = false;
};

}  // namespace orvanel::app
