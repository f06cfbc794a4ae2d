// RequestLine: the request line of one connection, put together from the bytes a
// non-blocking socket gives as they come, by the same rules as LocalSocket::readLine.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/service/socket_error.h"

namespace orvanel::engine {

class RequestLine {
 public:
  // A line of at most `maximumBytes` bytes (at least 1) before its line feed.
  explicit RequestLine(std::size_t maximumBytes) : maximumBytes_(maximumBytes) {}

  // How many bytes the next read may ask for: never more than one past the limit, and
  // at most `buffer`.
  std::size_t wanted(std::size_t buffer) const;

  // Takes the bytes of one read. True once the line is whole: a line feed came (it and
  // everything after it are dropped) or the line grew past the limit.
  bool add(std::string_view bytes);

  // The line once the stream ended or add() returned true: EMSGSIZE when longer than the
  // limit, ENODATA when nothing came before the line feed or the end, else the bytes (a
  // last line without a line feed is accepted).
  SocketResult<std::string> finish();

 private:
  const std::size_t maximumBytes_;
  std::string line_;
  bool whole_ = false;
};

}  // namespace orvanel::engine
