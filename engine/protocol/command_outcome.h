// CommandOutcome: what one command of the engine's command line prints and the status it
// ends with. Commands return it; only the program's main writes it and exits.
#pragma once

#include <string>

namespace orvanel::engine {

struct CommandOutcome {
  std::string standardOutput;
  std::string standardError;
  int status = 0;
  // The status the command ends with instead when its standard output cannot be written
  // whole: the failure status of the front that answered (1 for an engine result, 2 for
  // the knowledge commands and the local tools, whose failures end with 2).
  int unwrittenStatus = 1;
};

}  // namespace orvanel::engine
