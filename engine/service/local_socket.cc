// Shared by both ends, so the service and its client agree on every limit and check.
#include "engine/service/local_socket.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "base/json_writer.h"
#include "base/write_all.h"
#include "engine/core/socket_deadlines.h"
#include "engine/dispatch/engine_operations.h"

namespace orvanel::engine::LocalSocket {

std::optional<SocketError> validateSocketFile(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return SocketError::posix(errno);
  if (!S_ISSOCK(info.st_mode)) return SocketError::orvanel(SocketError::kNotASocket);
  // The mask 077 covers the group and other bits: mode 0600 leaves 0 and passes, while 0660 leaves
  // 060 and is refused. A link never gets this far, since lstat describes the link itself and
  // S_ISSOCK is false for it.
  if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    return SocketError::orvanel(SocketError::kNotOwnerOnly);
  }
  return std::nullopt;
}

SocketResult<Address> address(const std::string& path) {
  if (path.size() > kMaximumPathBytes) {
    SocketError tooLong = SocketError::orvanel(SocketError::kPathTooLong);
    tooLong.description += ": " + path + " is " + std::to_string(path.size()) + " bytes, a socket path holds at most " +
                           std::to_string(kMaximumPathBytes) + ": give --socket a shorter one";
    return tooLong;
  }
  Address result;
  result.address.sun_family = AF_UNIX;
  std::memcpy(result.address.sun_path, path.data(), path.size());
  // memcpy leaves out the terminating NUL; it is there because `result.address` starts zeroed and
  // the length check above keeps the path shorter than sun_path. The + 1 counts it, so a 20-byte
  // path gives the offset of sun_path plus 21.
  result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return result;
}

int clientDeadlineSeconds(const Json& request) {
  const Json* op = jsonMember(request, "op");
  if (op == nullptr || !op->is_string()) return kDefaultDeadlineSeconds;
  const Operation* row = engineOperations().find(op->get_ref<const std::string&>());
  if (row == nullptr || row->deadline == nullptr) return kDefaultDeadlineSeconds;
  // The rule is given the whole request, not just `op`, so the wait can depend on its other
  // members.
  return row->deadline(request);
}

namespace {

// Sets SO_RCVTIMEO to the time left before `deadline`, rounded up to a microsecond; false
// when none is left.
bool setReceiveTimeoutUntil(int fd, const ReadDeadline& deadline) {
  const MonotonicTime now = deadline.clock->monotonicNow();
  if (now >= deadline.until) return false;
  // Rounding down would turn a remainder under one microsecond into 0, and a zero SO_RCVTIMEO
  // means wait without limit. Rounded up, 300 ns becomes 1 microsecond, so a deadline still ahead
  // gives a nonzero time-out.
  const auto microseconds =
      static_cast<std::uint64_t>(std::chrono::ceil<std::chrono::microseconds>(deadline.until - now).count());
  const timeval timeout{static_cast<time_t>(microseconds / 1'000'000),
                        static_cast<suseconds_t>(microseconds % 1'000'000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return true;
}

}  // namespace

SocketResult<std::string> readLine(int fd, std::size_t maximumBytes,
                                   std::optional<ReadDeadline> deadline) {
  std::string line;
  char buffer[4096];
  while (line.size() <= maximumBytes) {
    if (deadline && !setReceiveTimeoutUntil(fd, *deadline)) return SocketError::posix(EAGAIN);
    // Asks for up to one byte beyond the limit, so that a line of exactly `maximumBytes` can still
    // show its line feed. With a limit of 10 and 10 bytes held, 1 more byte is read: a feed ends
    // the line as valid, anything else makes it 11 long and EMSGSIZE.
    const std::size_t want = std::min(sizeof buffer, maximumBytes + 1 - line.size());
    const ssize_t count = ::recv(fd, buffer, want, 0);
    if (count < 0) {
      // The retry passes the deadline step again, so an interrupted read gets only the time that
      // is left, not a fresh wait.
      if (errno == EINTR) continue;
      return SocketError::posix(errno);
    }
    if (count == 0) break;
    const auto* feed =
        static_cast<const char*>(std::memchr(buffer, '\n', static_cast<std::size_t>(count)));
    if (feed != nullptr) {
      line.append(buffer, static_cast<std::size_t>(feed - buffer));
      break;
    }
    line.append(buffer, static_cast<std::size_t>(count));
  }
  if (line.size() > maximumBytes) return SocketError::posix(EMSGSIZE);
  // Reached both when the peer closes without sending and when it sends a bare line feed.
  if (line.empty()) return SocketError::posix(ENODATA);
  return line;
}

std::optional<SocketError> writeAll(int fd, std::string_view bytes) {
  const std::error_code failure = sendAll(fd, bytes);
  if (failure) return SocketError::posix(failure.value());
  return std::nullopt;
}

void setTimeouts(int fd, int seconds) {
  const timeval timeout{seconds, 0};
  // A socket that refuses a time-out still works; its waits are then only unbounded.
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

std::optional<SocketError> checkPeerIsOwner(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    return SocketError::posix(errno);
  }
  if (peer.uid != ::geteuid()) return SocketError::orvanel(SocketError::kNotOwnerOnly);
  return std::nullopt;
}

namespace {

// Both encoders end here, so a failed encoding comes back as an error and never as a lone line
// feed.
SocketResult<std::string> lineOf(Result<std::string> text) {
  if (!text) return SocketError::json(text.error());
  // Moved, not copied: a reply may be many megabytes.
  std::string line = std::move(text).value();
  line += '\n';
  return line;
}

}  // namespace

SocketResult<std::string> encodeLine(const Json& value) {
  return lineOf(writeJson(value));
}

SocketResult<std::string> encodeRequestLine(const Json& request) {
  return lineOf(writeJsonKeepingBytes(request));
}

}  // namespace orvanel::engine::LocalSocket
