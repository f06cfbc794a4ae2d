// The benchmark heartbeat of a command: when ORVANEL_BENCHMARK_HEARTBEAT_PATH is set, the
// command's request says a heartbeat is required and carries the file's "wall_ns".
#pragma once

#include <optional>
#include <string>

#include "base/environment.h"
#include "base/json.h"

namespace orvanel::engine {

// The "wall_ns" value of the heartbeat file at `path`, unchanged in type; nothing when
// the file is not a regular file (a FIFO, a device, a folder), cannot be read, holds more
// than 512 bytes, is not a JSON object or has no "wall_ns". Never blocks on the file.
std::optional<Json> readHeartbeatWallTime(const std::string& path);

// With ORVANEL_BENCHMARK_HEARTBEAT_PATH present (any value, even empty), sets
// "benchmark_heartbeat_required" to true and, when readHeartbeatWallTime finds one,
// "benchmark_heartbeat_wall_ns". Otherwise leaves the request alone.
void addBenchmarkHeartbeat(Json& request, const Environment& environment);

}  // namespace orvanel::engine
