// LocalSocket: the pieces the local service and its client share: the socket-file check,
// the socket address, the deadline table, and the line reader and writer of the wire
// format (one JSON object and one line feed in each direction per connection).
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "engine/service/socket_error.h"
#include "base/clock.h"

namespace orvanel::engine::LocalSocket {

// The longest socket path accepted, in bytes.
inline constexpr std::size_t kMaximumPathBytes = 103;
inline constexpr std::size_t kMaximumRequestBytes = 1048576;
inline constexpr std::size_t kMaximumReplyBytes = 12000000;

struct Address {
  sockaddr_un address{};
  socklen_t length = 0;  // the family, the path and its NUL
};

// Nothing when `path` (not followed if it is a link) is a socket owned by the effective
// user with no group or other permission bits; otherwise lstat's errno, kNotASocket or
// kNotOwnerOnly.
std::optional<SocketError> validateSocketFile(const std::string& path);

// The AF_UNIX address of `path`; kPathTooLong for more than 103 bytes (never cut), its
// description "socket path is too long: PATH is N bytes, a socket path holds at most 103:
// give --socket a shorter one".
SocketResult<Address> address(const std::string& path);

// How long, in whole seconds, each socket wait of a request may last, for the service's
// reply and the client's wait alike: its operation's deadline rule, else 30.
int clientDeadlineSeconds(const Json& request);

// When a whole read must be over, as an uptime of `clock` (which must outlive the read).
struct ReadDeadline {
  Clock* clock;
  MonotonicTime until;
};

// Reads one line of at most `maximumBytes` bytes (at least 1) before its line feed; the
// line feed and anything after it are dropped, and a last line without one is accepted.
// Errors: EMSGSIZE when longer, ENODATA when nothing came, else the read's errno (a
// receive time-out is EAGAIN). EINTR is retried. With a deadline, the whole line must
// arrive by then, however the bytes trickle in (the socket's receive time-out is set to
// what is left before each read); past it the error is EAGAIN.
SocketResult<std::string> readLine(int fd, std::size_t maximumBytes,
                                   std::optional<ReadDeadline> deadline = std::nullopt);

// Sends every byte with MSG_NOSIGNAL (a closed peer is EPIPE, never a signal); EINTR is
// retried, a send of 0 bytes is EIO.
std::optional<SocketError> writeAll(int fd, std::string_view bytes);

// Sets SO_RCVTIMEO and SO_SNDTIMEO to `seconds`.
void setTimeouts(int fd, int seconds);

// Nothing when the connected peer's user (SO_PEERCRED) is the effective user; otherwise
// the failing call's errno, or kNotOwnerOnly for another user.
std::optional<SocketError> checkPeerIsOwner(int fd);

// The compact JSON text of `value` with one line feed; the encoder's error on failure.
SocketResult<std::string> encodeLine(const Json& value);

// encodeLine for a request: a string that is not UTF-8 (a path as the file system holds it)
// keeps its bytes (writeJsonKeepingBytes), so the service reads back the very bytes.
SocketResult<std::string> encodeRequestLine(const Json& request);

}  // namespace orvanel::engine::LocalSocket
