// Reads the kernel's TCP socket tables. Addresses there are 32-bit words printed in the
// machine's byte order, so each word is copied back into memory to recover the bytes.
#include "engine/browser/listener_owner.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace orvanel::engine {
namespace {

constexpr std::string_view kListenState = "0A";
constexpr std::size_t kMaxTableBytes = 64u << 20;

std::optional<std::uint32_t> hexWord(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    value <<= 4;
    if (c >= '0' && c <= '9')
      value |= static_cast<std::uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F')
      value |= static_cast<std::uint32_t>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      value |= static_cast<std::uint32_t>(c - 'a' + 10);
    else
      return std::nullopt;
  }
  return value;
}

// The address bytes in network order, or nothing when the text is not 8 or 32 hex digits.
std::optional<std::vector<unsigned char>> addressBytes(std::string_view hex) {
  if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
  std::vector<unsigned char> bytes;
  for (std::size_t at = 0; at < hex.size(); at += 8) {
    const std::optional<std::uint32_t> word = hexWord(hex.substr(at, 8));
    if (!word) return std::nullopt;
    std::array<unsigned char, 4> raw;
    std::memcpy(raw.data(), &*word, 4);
    bytes.insert(bytes.end(), raw.begin(), raw.end());
  }
  return bytes;
}

bool isLoopbackOrWildcard(const std::vector<unsigned char>& a) {
  const bool allZero = std::all_of(a.begin(), a.end(), [](unsigned char b) { return b == 0; });
  if (allZero) return true;
  if (a.size() == 4) return a[0] == 127;
  const bool zeroPrefix10 =
      std::all_of(a.begin(), a.begin() + 10, [](unsigned char b) { return b == 0; });
  if (zeroPrefix10 && a[10] == 0 && a[11] == 0 && a[12] == 0 && a[13] == 0 && a[14] == 0) {
    return a[15] == 1;  // ::1
  }
  return zeroPrefix10 && a[10] == 0xff && a[11] == 0xff && a[12] == 127;  // ::ffff:127.x.x.x
}

// Scans one table; counts the matching listeners and whether any belongs to another uid.
void scan(std::string_view table, std::uint16_t port, uid_t uid, int& matching, bool& foreign) {
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the column headings
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, owner;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> owner)) {
      continue;
    }
    if (state != kListenState) continue;
    const std::size_t colon = local.find(':');
    if (colon == std::string::npos) continue;
    const std::optional<std::uint32_t> portWord =
        hexWord(std::string(8 - std::min<std::size_t>(8, local.size() - colon - 1), '0') +
                local.substr(colon + 1));
    if (!portWord || *portWord != port) continue;
    const std::optional<std::vector<unsigned char>> address = addressBytes(local.substr(0, colon));
    if (!address || !isLoopbackOrWildcard(*address)) continue;
    ++matching;
    if (owner != std::to_string(uid)) foreign = true;
  }
}

enum class ReadStatus { kRead, kMissing, kFailed };

ReadStatus readTable(const char* path, std::string& out) {
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return errno == ENOENT ? ReadStatus::kMissing : ReadStatus::kFailed;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadStatus::kFailed;
    if (n == 0) return ReadStatus::kRead;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > kMaxTableBytes) return ReadStatus::kFailed;
  }
}

}  // namespace

bool loopbackListenersOwnedBy(std::string_view tcpTable, std::string_view tcp6Table,
                              std::uint16_t port, uid_t uid) {
  int matching = 0;
  bool foreign = false;
  scan(tcpTable, port, uid, matching, foreign);
  scan(tcp6Table, port, uid, matching, foreign);
  return matching > 0 && !foreign;
}

CDPResult<Done> checkEndpointOwner(std::uint16_t port) {
  const CDPError notOwned =
      cdpError(kCDPEndpointNotOwned, "CDP endpoint is not owned by the current user");
  std::string tcp;
  std::string tcp6;
  if (readTable("/proc/net/tcp", tcp) != ReadStatus::kRead) return notOwned;
  // A kernel without IPv6 has no second table; that is not a failure to read.
  if (readTable("/proc/net/tcp6", tcp6) == ReadStatus::kFailed) return notOwned;
  if (!loopbackListenersOwnedBy(tcp, tcp6, port, ::geteuid())) return notOwned;
  return Done{};
}

}  // namespace orvanel::engine
