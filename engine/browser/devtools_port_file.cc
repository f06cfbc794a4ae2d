// The port file is written by the browser, so it is read like any foreign input: bounded,
// owner-checked, and never through a link or a FIFO.
#include "engine/browser/devtools_port_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/unique_fd.h"
#include "base/utf8.h"

namespace orvanel::engine {
namespace {

constexpr std::size_t kReadChunk = 1024;

// Length of the line break at `at`, or 0 when none starts there.
std::size_t lineBreakAt(std::string_view text, std::size_t at) {
  const unsigned char c = static_cast<unsigned char>(text[at]);
  if (c == '\r') return (at + 1 < text.size() && text[at + 1] == '\n') ? 2 : 1;
  if (c == '\n' || c == '\v' || c == '\f') return 1;
  const std::string_view rest = text.substr(at);
  if (rest.starts_with("\xC2\x85")) return 2;
  if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
  return 0;
}

std::optional<std::string_view> firstNonEmptyLine(std::string_view text) {
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t br = lineBreakAt(text, at);
    if (br == 0) {
      ++at;
      continue;
    }
    if (at > start) return text.substr(start, at - start);
    at += br;
    start = at;
  }
  if (at > start) return text.substr(start, at - start);
  return std::nullopt;
}

}  // namespace

std::vector<std::string_view> devToolsPortFileLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t br = lineBreakAt(text, at);
    if (br == 0) {
      ++at;
      continue;
    }
    if (at > start) lines.push_back(text.substr(start, at - start));
    at += br;
    start = at;
  }
  if (at > start) lines.push_back(text.substr(start, at - start));
  return lines;
}

std::optional<std::uint16_t> devToolsPortFromText(std::string_view text) {
  const std::optional<std::string_view> line = firstNonEmptyLine(text);
  if (!line) return std::nullopt;
  std::string_view digits = *line;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  if (negative || value < 1) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

CDPResult<std::string> readDevToolsActivePort(const std::string& path) {
  const CDPError unsafe = cdpError(kCDPPortFile, "profile has no safe DevToolsActivePort");
  // O_NONBLOCK keeps a FIFO in the file's place from blocking the open; it is refused below.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return unsafe;
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
      status.st_size > static_cast<off_t>(kPortFileMaxBytes)) {
    return unsafe;
  }
  std::string text;
  char chunk[kReadChunk];
  while (text.size() <= kPortFileMaxBytes) {
    const std::size_t want = std::min(kReadChunk, kPortFileMaxBytes + 1 - text.size());
    const ssize_t n = ::read(fd.get(), chunk, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return cdpError(kCDPPortFile, "profile DevToolsActivePort could not be read");
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  if (text.size() > kPortFileMaxBytes || validUtf8(text) != text) {
    return cdpError(kCDPPortFile, "profile DevToolsActivePort is invalid or too large");
  }
  return text;
}

}  // namespace orvanel::engine
