// OrvanelCorvantis: the app's entry. The command line chooses what the process is: the
// one-shot trash tool, a page snapshot, the self-test or the interactive app.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/core/files/file_operations.h"
#include "platform/trash/freedesktop_trash.h"
#include "app/core/memory/allocator_policy.h"
#include "app/core/paths/former_layout.h"
#include "app/core/paths/runtime_paths.h"
#include "app/core/paths/toolkit_environment.h"
#include "app/programs/app_main.h"
#include "app/programs/selftest_main.h"
#include "app/gtk/snapshot_main.h"
#include "app/shell/app_mode.h"
#include "base/clock.h"
#include "base/environment.h"
#include "base/json_writer.h"
#include "base/user_folders.h"

namespace {

int trashFile(const std::string& path) {
  using namespace orvanel;
  const Environment environment = currentEnvironment();
  const ProgramFolders folders = resolveProgramFolders(Program::kApp, environment);
  const SystemClock clock;
  platform::FreedesktopTrash trash(folders.dataHome, clock);
  const Json result = app::FileOperations(trash, folders.home).trash(path);
  Result<std::string> text = writeJson(result);
  if (!text.ok()) return 1;
  const std::string line = text.value() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  const auto status = result.find("status");
  return status != result.end() && status->is_string() && *status == "done" ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvanel::app::shell;
  orvanel::app::applyAllocatorPolicy();
  const std::vector<std::string> arguments(argv, argv + argc);
  const AppMode mode = chooseAppMode(arguments);
  // The trash mode sets nothing else up.
  if (mode.kind == AppModeKind::kTrash) return trashFile(mode.trashPath);
  if (mode.kind == AppModeKind::kHelp) {
    std::printf("%s\n", kAppUsage);
    return 0;
  }
  if (mode.kind == AppModeKind::kRefused) {
    std::fprintf(stderr, "OrvanelCorvantis: %s\n%s\n", mode.refusal.c_str(), kAppUsage);
    return 2;
  }
  if (mode.kind == AppModeKind::kSnapshotUsage) {
    std::fprintf(stderr, "%s\n", kSnapshotUsage);
    return 2;
  }
  // Children still start with the default disposition.
  ::signal(SIGPIPE, SIG_IGN);
  const orvanel::Environment environment = orvanel::currentEnvironment();
  const std::string home = orvanel::homeDirectory(environment);
  // GLib, GTK and WebKit read HOME and the XDG folders themselves, before any thread starts.
  orvanel::app::alignToolkitEnvironment(environment, home);
  orvanel::app::carryOverAppFolders(environment, home);
  switch (mode.kind) {
    case AppModeKind::kSnapshot:
      orvanel::app::gtk::runSnapshot(mode.page, mode.output, mode.section);
    case AppModeKind::kSelfTest:
      return orvanel::app::programs::runSelfTest(mode.selfTestFolder, mode.only);
    default:
      return orvanel::app::programs::runApplication(arguments);
  }
}
