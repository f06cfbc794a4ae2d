// orvanel-engine: the command line and local service of computer control and agent context.
// The one place the engine reads its environment, writes a command's outcome and ends.
#include <sqlite3.h>
#include <unistd.h>

#include <exception>
#include <string>

#include "base/environment.h"
#include "base/former_folders.h"
#include "base/path_walk.h"
#include "base/program_path_trust.h"
#include "engine/front/engine_main.h"
#include "engine/on_demand/library_on_demand.h"
#include "engine/protocol/process_output.h"
#include "engine/protocol/result_envelope.h"

int main(int argc, char** argv) {
  using namespace orvanel::engine;
  // Before anything opens a file: a closed standard stream must not lend its number to one.
  holdClosedStandardDescriptors();
  // Before SQLite starts and before any thread: each connection takes page-cache memory as
  // pages are read instead of first filling a block for 20 pages, which a command that reads
  // a handful of pages pays for in page faults at every start.
  sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
  // Nothing reads SQLite's memory statistics, and keeping them takes a process-wide mutex
  // around every one of its allocations, thousands while a store's schema is read.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  Words arguments(argv + 1, argv + argc);
  const orvanel::Environment environment = orvanel::currentEnvironment();
  // The older layout's folders move to their XDG places before any store opens; what is
  // not the user's own there stays, and is named once.
  orvanel::carryOverFormerFolders(
      {orvanel::UserFolderRole::kEngineData, orvanel::UserFolderRole::kEngineLogs}, environment,
      orvanel::homeDirectory(environment), [](const std::string& message) {
        writeStandardError("orvanel-engine: " + message + "\n");
      });
  // Resolved once, after the carry-over: its outcome decides which folder is in use.
  const orvanel::ProgramFolders folders =
      orvanel::resolveProgramFolders(orvanel::Program::kEngine, environment);
  // Every store walks its path from the system's part of it on, the same for the whole run.
  orvanel::setPathTrust(orvanel::pathTrustOf(folders, environment));
  CommandOutcome outcome;
  try {
    outcome = engineMain(std::move(arguments), environment, folders, loadLibrariesOnDemand);
  } catch (const std::exception& error) {
    // Handlers answer failures as values; anything thrown past them ends the command here,
    // as the service's gate ends a request, with a failure instead of an abort.
    outcome = jsonOutcome(failure("engine_failed", std::string("the command failed: ") + error.what()), 1);
  }
  return writeOutcome(outcome, STDOUT_FILENO, STDERR_FILENO);
}
