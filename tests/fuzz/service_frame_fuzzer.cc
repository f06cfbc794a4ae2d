// Fuzzes what the local service does with one connection's bytes before an operation
// runs: the line reader over a real socket, the request parser, the deadline rule, the
// operation lookup with its effect rule, the redacted audit record and the failure reply.
// No operation runs: a fuzzed request must not act on the machine.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/json_reader.h"
#include "base/unique_fd.h"
#include "engine/audit/audit_record.h"
#include "engine/core/operation_registry.h"
#include "engine/dispatch/engine_operations.h"
#include "engine/protocol/result_envelope.h"
#include "engine/service/local_socket.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using orvanel::Json;
using namespace orvanel::engine;

// Larger inputs would not fit the socket's buffer before the reader runs.
constexpr std::size_t kLargestFrame = 65536;

// The line the reader gets from a peer that sends `bytes` and closes its side.
SocketResult<std::string> readFrame(std::string_view bytes) {
  int ends[2];
  orvanel::fuzz::require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0,
                         "socketpair");
  const orvanel::UniqueFd reader(ends[0]);
  const orvanel::UniqueFd writer(ends[1]);
  orvanel::fuzz::require(!LocalSocket::writeAll(writer.get(), bytes), "sending the frame");
  ::shutdown(writer.get(), SHUT_WR);
  return LocalSocket::readLine(reader.get(), LocalSocket::kMaximumRequestBytes);
}

void replyIsEncodable(const Json& reply) {
  orvanel::fuzz::require(LocalSocket::encodeLine(reply).ok(), "a reply cannot be encoded");
}

void inspectRequest(const Json& request) {
  orvanel::fuzz::require(LocalSocket::clientDeadlineSeconds(request) > 0,
                         "a request's deadline is not positive");
  const Json* op = orvanel::jsonMember(request, "op");
  if (op == nullptr || !op->is_string()) return;
  const Operation* row = engineOperations().find(op->get<std::string>());
  if (row == nullptr) return;
  (void)mayHaveEffect(*row, request);
  if (row->audited) {
    const Json intent = buildAuditRecord(request, Json::object(), "intent", 1, 0);
    replyIsEncodable(intent);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLargestFrame) return 0;
  const std::string_view bytes = orvanel::fuzz::text(data, size);
  SocketResult<std::string> line = readFrame(bytes);
  if (!line.ok()) {
    orvanel::fuzz::require(bytes.empty() || bytes.front() == '\n',
                           "a frame with a line was refused");
    replyIsEncodable(failure("io_error", line.error().description));
    return 0;
  }
  orvanel::fuzz::require(line.value() == bytes.substr(0, bytes.find('\n')),
                         "the reader's line is not the frame's first line");
  orvanel::Result<Json> request = orvanel::parseJsonDocument(line.value());
  if (!request) {
    replyIsEncodable(failure("io_error", request.error()));
    return 0;
  }
  if (!request.value().is_object()) return 0;
  inspectRequest(request.value());
  return 0;
}
