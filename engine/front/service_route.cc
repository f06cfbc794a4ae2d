// The command's choice between the local service and a direct run.
#include "engine/front/service_route.h"

#include <sys/stat.h>

#include "engine/front/result_envelope.h"

namespace orvanel::engine {

std::string defaultSocketPath(const Environment& environment) {
  return homeDirectory(environment) + "/Library/Application Support/Orvanel/runtime/orvanel.sock";
}

std::string socketPathFor(const Words& words, const Environment& environment) {
  if (std::optional<std::string> path = option(words, "--socket")) return *path;
  return defaultSocketPath(environment);
}

bool somethingExistsAt(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

Json forwardToService(const std::string& /*socketPath*/, const Json& /*request*/) {
  return failure("local_service_unavailable",
                 "local service socket exists but the request failed; direct fallback refused: "
                 "the local service client is not available in this build");
}

}  // namespace orvanel::engine
