// Writing a whole buffer to a descriptor: write(2) and send(2) may stop early or be
// interrupted, and every caller that means "all of it" needs the same loop.
#pragma once

#include <string_view>
#include <system_error>

namespace orvanel {

// Writes every byte of `bytes` to `fd`, continuing after short writes and EINTR. Returns
// an empty error_code when all was written; otherwise the errno (generic_category) of the
// write that failed, or EIO when a write made no progress. Bytes before the failure stay
// written.
std::error_code writeAll(int fd, std::string_view bytes);

// writeAll for a socket, through send(2) with MSG_NOSIGNAL: a peer that has gone gives
// EPIPE instead of a SIGPIPE that would end the process.
std::error_code sendAll(int fd, std::string_view bytes);

}  // namespace orvanel
