// Reads standard input whole, never more than one byte past the limit.
#include "engine/front/standard_input_text.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "engine/service/local_socket.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

bool takesText(std::string_view verb) {
  return verb == "type" || verb == "paste" || verb == "clipboard-write";
}

Json tooLong() {
  return failure("invalid_request",
                 "the text on standard input is too long: its request must fit the local "
                 "service's line of 1048576 bytes once escaped");
}

}  // namespace

bool takesTextFromStandardInput(const Words& words) {
  return words.size() >= 2 && takesText(words[0]) && words[1] == "--stdin";
}

std::optional<Json> takeTextFromStandardInput(Words& words, int fd) {
  if (!takesTextFromStandardInput(words)) return std::nullopt;
  std::string text;
  char buffer[65536];
  while (text.size() <= kMaximumStandardInputText) {
    const std::size_t wanted = std::min(sizeof buffer, kMaximumStandardInputText + 1 - text.size());
    const ssize_t got = ::read(fd, buffer, wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      return failure("invalid_request", "the text on standard input could not be read");
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (text.size() > kMaximumStandardInputText) return tooLong();
  words[1] = validUtf8(text);
  return std::nullopt;
}

std::optional<Json> standardInputRequestTooLong(const Json& request) {
  const SocketResult<std::string> line = LocalSocket::encodeRequestLine(request);
  // A request that cannot be encoded fails where it is sent, with the encoder's error. The
  // line ends with its line feed, which the limit does not count.
  if (!line.ok() || line.value().size() - 1 <= LocalSocket::kMaximumRequestBytes) {
    return std::nullopt;
  }
  return tooLong();
}

}  // namespace orvanel::engine
