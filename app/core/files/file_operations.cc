// Paths are normalised lexically, never through links, so a link is moved itself.
#include "app/core/files/file_operations.h"

#include <sys/stat.h>

#include "base/private_directory.h"

namespace orvanel::app {
namespace {
bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}
}  // namespace

Json FileOperations::trash(const std::string& path) const {
  const std::string source = lexicallyNormalPath(path);
  if (path.empty() || path[0] != '/' || source == "/" || source == lexicallyNormalPath(home_)) {
    return Json{{"status", "failed"}, {"message", kTrashRefusal}};
  }
  Result<std::string> moved = trash_.moveToTrash(source);
  if (!moved.ok()) return Json{{"status", "failed"}, {"message", moved.error()}, {"fix", kTrashFix}};
  const std::string& trashPath = moved.value();
  const bool sourceAbsent = !exists(source);
  const bool trashPresent = !trashPath.empty() && exists(trashPath);
  return Json{{"status", sourceAbsent && trashPresent ? "done" : "uncertain"},
              {"source", source},
              {"trash_path", trashPath},
              {"source_absent", sourceAbsent},
              {"trash_present", trashPresent}};
}

}  // namespace orvanel::app
