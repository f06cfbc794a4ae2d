// The file is read with a limit and without blocking: a heartbeat path may name anything.
#include "engine/front/benchmark_heartbeat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/json_reader.h"
#include "base/unique_fd.h"

namespace orvanel::engine {
namespace {

constexpr std::size_t kMaximumHeartbeatBytes = 512;

}  // namespace

std::optional<Json> readHeartbeatWallTime(const std::string& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // One byte past the limit tells an oversized file from one of exactly 512 bytes.
  std::string bytes(kMaximumHeartbeatBytes + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  if (filled > kMaximumHeartbeatBytes) return std::nullopt;
  bytes.resize(filled);
  Result<Json> document = parseJsonDocument(bytes);
  if (!document || !document.value().is_object()) return std::nullopt;
  const auto wallNs = document.value().find("wall_ns");
  if (wallNs == document.value().end()) return std::nullopt;
  return *wallNs;
}

void addBenchmarkHeartbeat(Json& request, const Environment& environment) {
  const std::optional<std::string> path = lookup(environment, "ORVANEL_BENCHMARK_HEARTBEAT_PATH");
  if (!path) return;
  request["benchmark_heartbeat_required"] = true;
  if (std::optional<Json> wallNs = readHeartbeatWallTime(*path)) {
    request["benchmark_heartbeat_wall_ns"] = std::move(*wallNs);
  }
}

}  // namespace orvanel::engine
