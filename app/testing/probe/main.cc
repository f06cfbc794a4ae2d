// corvantis-probe: drives the app core from a shell, for tests and debugging.
//   corvantis-probe [--bundle DIR] [--app-log FILE] [--service-log FILE] [--speed N] COMMAND …
// The commands and their words are the rows of probe_commands.cc; the usage line lists them.
#include <string>
#include <vector>

#include "app/core/memory/allocator_policy.h"
#include "app/core/paths/former_layout.h"
#include "app/core/paths/runtime_paths.h"
#include "app/testing/probe/probe_command.h"
#include "base/environment.h"

int main(int argc, char** argv) {
  using namespace orvanel::app::probe;
  orvanel::app::applyAllocatorPolicy();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  std::optional<ProbeOptions> options = parseProbeOptions(arguments);
  if (!options) return probeUsage("malformed options or no command");
  const orvanel::Environment environment = orvanel::currentEnvironment();
  orvanel::app::carryOverAppFolders(environment, orvanel::homeDirectory(environment));
  return runProbeCommand(makeContext(std::move(*options), environment));
}
