// OrvanelCorvantis: the app's entry. This build offers only the one-shot trash mode.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/core/files/file_operations.h"
#include "app/core/memory/allocator_policy.h"
#include "app/core/files/freedesktop_trash.h"
#include "app/core/paths/runtime_paths.h"
#include "base/environment.h"
#include "base/json_writer.h"

namespace {

// Puts one file in the trash and prints the result as a line of JSON on standard output. The exit
// code is 0 only for the status "done", so a caller can rely on it without reading the line. main
// hands over the path, or prints a message and returns 1 for other arguments.
int trashFile(const std::string& path) {
  using namespace orvanel;
  const Environment environment = currentEnvironment();
  const std::string home = app::homeFolder(environment);
  app::FreedesktopTrash trash(environment, home);
  const Json result = app::FileOperations(trash, home).trash(path);
  Result<std::string> text = writeJson(result);
  // A result that can't be written prints nothing and exits with 1.
  if (!text.ok()) return 1;
  const std::string line = text.value() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  const auto status = result.find("status");
  return status != result.end() && status->is_string() && *status == "done" ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first so that both paths below run under the policy.
  orvanel::app::applyAllocatorPolicy();
  // The trash mode is recognised before anything else is set up.
  if (argc == 3 && std::string(argv[1]) == "--trash-file") return trashFile(argv[2]);
  std::fputs("OrvanelCorvantis: only --trash-file is available in this build\n", stderr);
  return 1;
}
