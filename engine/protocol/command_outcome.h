// CommandOutcome: what one command of the engine's command line prints and the status it
// ends with. Commands return it; only the program's main writes it and exits.
#pragma once

#include <string>

namespace orvanel::engine {

struct CommandOutcome {
  std::string standardOutput;
  std::string standardError;
  int status = 0;
};

}  // namespace orvanel::engine
