// Reads standard input whole, never more than one byte past the limit.
#include "engine/front/standard_input_text.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

bool takesText(std::string_view verb) {
  return verb == "type" || verb == "paste" || verb == "clipboard-write";
}

}  // namespace

std::optional<Json> takeTextFromStandardInput(Words& words, int fd) {
  if (words.size() < 2 || !takesText(words[0]) || words[1] != "--stdin") return std::nullopt;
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
  if (text.size() > kMaximumStandardInputText) {
    return failure("invalid_request", "the text on standard input exceeds 1048576 bytes");
  }
  words[1] = validUtf8(text);
  return std::nullopt;
}

}  // namespace orvanel::engine
