// The client of the local service: sends one request dictionary over the socket and
// returns the service's reply, for a command that must not run in its own process.
#pragma once

#include <cstddef>
#include <string>

#include "base/json.h"
#include "engine/service/local_socket.h"
#include "engine/service/socket_error.h"

namespace orvanel::engine::LocalSocket {

struct ClientReply {
  // The decoded reply object, or why there is none.
  SocketResult<Json> reply;
  // True once the whole request line was written: from then on the service may be
  // running the operation even when no reply arrives.
  bool requestWritten = false;
};

// Checks the socket file (validateSocketFile), connects, refuses a peer that is not the
// effective user (kNotOwnerOnly) before writing a byte, writes the request line, reads a
// reply line of at most `maximumReplyBytes` (12,000,000 unless the request's own limit is
// given, as a knowledge read's is) and decodes it. Each send and receive waits at
// most clientDeadlineSeconds(request). Errors: the check's, ENOTSOCK when no socket can
// be made, connect's errno, readLine's, the parser's, kInvalidResponse for a reply that
// is not an object. Blocks the calling thread; the socket is closed on every path.
ClientReply request(const Json& request, const std::string& path,
                    std::size_t maximumReplyBytes = kMaximumReplyBytes);

}  // namespace orvanel::engine::LocalSocket
