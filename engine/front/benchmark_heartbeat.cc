// The file is read with a limit and without blocking: a heartbeat path may name anything.
#include "engine/front/benchmark_heartbeat.h"

#include "base/json_reader.h"
#include "base/regular_file.h"

namespace orvanel::engine {
namespace {

constexpr std::size_t kMaximumHeartbeatBytes = 512;

}  // namespace

std::optional<Json> readHeartbeatWallTime(const std::string& path) {
  const Result<std::string> bytes = readRegularFile(path, kMaximumHeartbeatBytes);
  if (!bytes) return std::nullopt;
  Result<Json> document = parseJsonDocument(bytes.value());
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
