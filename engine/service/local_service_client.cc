// One connection per request, exactly as the service expects it.
#include "engine/service/local_service_client.h"

#include <cerrno>

#include "base/json_reader.h"
#include "base/unique_fd.h"
#include "engine/service/local_socket.h"

namespace orvanel::engine::LocalSocket {

// Carries one request over its own connection and reports every outcome through the returned
// ClientReply. The checks run in order, and the first that fails puts its error in `reply` and
// returns, so no request byte is written before the peer has passed its check.
ClientReply request(const Json& requestObject, const std::string& path,
                    std::size_t maximumReplyBytes) {
  ClientReply outcome{SocketError::posix(EIO)};
  if (std::optional<SocketError> invalid = validateSocketFile(path)) {
    outcome.reply = *invalid;
    return outcome;
  }
  UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!connection.valid()) {
    outcome.reply = SocketError::posix(ENOTSOCK);
    return outcome;
  }
  // Set before connecting, since connect itself can block while the service's backlog is full.
  setTimeouts(connection.get(), clientDeadlineSeconds(requestObject));
  SocketResult<Address> target = address(path);
  if (!target.ok()) {
    outcome.reply = target.error();
    return outcome;
  }
  int connected;
  // A signal can interrupt connect; any other errno, such as ECONNREFUSED from a stale socket
  // file, is reported.
  do {
    connected =
        ::connect(connection.get(), reinterpret_cast<const sockaddr*>(&target.value().address),
                  target.value().length);
  } while (connected != 0 && errno == EINTR);
  if (connected != 0) {
    outcome.reply = SocketError::posix(errno);
    return outcome;
  }
  // The file was checked by path; this checks who actually answered.
  if (std::optional<SocketError> foreign = checkPeerIsOwner(connection.get())) {
    outcome.reply = *foreign;
    return outcome;
  }
  SocketResult<std::string> line = encodeRequestLine(requestObject);
  if (!line.ok()) {
    outcome.reply = line.error();
    return outcome;
  }
  if (std::optional<SocketError> failed = writeAll(connection.get(), line.value())) {
    outcome.reply = *failed;
    return outcome;
  }
  // From here a failure no longer means that nothing ran: the service may have carried out the
  // request although its reply was lost.
  outcome.requestWritten = true;
  SocketResult<std::string> replyLine = readLine(connection.get(), maximumReplyBytes);
  if (!replyLine.ok()) {
    outcome.reply = replyLine.error();
    return outcome;
  }
  Result<Json> reply = parseJsonDocument(replyLine.value());
  if (!reply) {
    outcome.reply = SocketError::json(reply.error());
  } else if (!reply.value().is_object()) {
    outcome.reply = SocketError::orvanel(SocketError::kInvalidResponse);
  } else {
    // A refusal such as "service_busy" is also an object, so it arrives here as a reply, not as a
    // SocketError.
    outcome.reply = std::move(reply).value();
  }
  return outcome;
}

}  // namespace orvanel::engine::LocalSocket
