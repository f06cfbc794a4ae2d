// CommandOutcome: what one command of the engine's command line produced. Only the
// program's main writes it: the two texts to their streams, then the status as the exit
// status.
#pragma once

#include <string>

namespace orvanel::engine {

struct CommandOutcome {
  std::string standardOutput;
  std::string standardError;
  int status = 0;
};

}  // namespace orvanel::engine
