// The line rules of LocalSocket::readLine, fed one read at a time.
#include "engine/service/request_line.h"

#include <algorithm>
#include <cerrno>

namespace orvanel::engine {

std::size_t RequestLine::wanted(std::size_t buffer) const {
  // Zero means stop reading and call finish(): ServiceLoop::readReady tests for it before recv,
  // where a zero-length read would look like the peer's close.
  if (whole_ || line_.size() > maximumBytes_) return 0;
  return std::min(buffer, maximumBytes_ + 1 - line_.size());
}

bool RequestLine::add(std::string_view bytes) {
  if (whole_) return true;
  const std::size_t feed = bytes.find('\n');
  // Without a line feed `feed` is npos, and substr(0, npos) takes all the bytes.
  line_.append(bytes.substr(0, feed));
  if (feed != std::string_view::npos || line_.size() > maximumBytes_) whole_ = true;
  return whole_;
}

SocketResult<std::string> RequestLine::finish() {
  if (line_.size() > maximumBytes_) return SocketError::posix(EMSGSIZE);
  if (line_.empty()) return SocketError::posix(ENODATA);
  // Moves the line out, so a second call has no line to give.
  return std::move(line_);
}

}  // namespace orvanel::engine
