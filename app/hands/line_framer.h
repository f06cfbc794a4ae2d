// LineFramer: splits a byte stream into lines ended by 0x0A, with a bound on line length.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace orvanel::app::hands {

class LineFramer {
 public:
  static constexpr std::size_t kMaxLine = 16 * 1024 * 1024;

  explicit LineFramer(std::size_t maxLine = kMaxLine) : maxLine_(maxLine) {}

  using LineHandler = std::function<void(std::string_view line)>;
  using DropHandler = std::function<void()>;

  // Calls `onLine` for every complete line (without its 0x0A) in the order of the bytes,
  // and `onDropped` once for every line longer than the limit, which is skipped up to its
  // 0x0A. Bytes after the last 0x0A wait for the next call. Each byte is scanned once.
  // The handlers must not call back into this framer.
  void feed(std::string_view bytes, const LineHandler& onLine, const DropHandler& onDropped);
  // Forgets any partial line.
  void clear();
  std::size_t buffered() const { return partial_.size(); }

 private:
  std::size_t maxLine_;
  std::string partial_;
  bool discarding_ = false;
};

}  // namespace orvanel::app::hands
